// The one instantiation of the writer's definition containers (support/data_file_containers.h)
// and the writer's own making, copying and destruction. Compiled unoptimised: the writer's
// optimised code still inlines what it calls of them.
#include "support/data_file_containers.h"

#define KR_DEFINE_DATA_FILE_CONTAINER(T) template class std::vector<T>;
KR_DATA_FILE_CONTAINERS(KR_DEFINE_DATA_FILE_CONTAINER)
#undef KR_DEFINE_DATA_FILE_CONTAINER

namespace test {

DataFileWriter::DataFileWriter() = default;
DataFileWriter::~DataFileWriter() = default;
DataFileWriter::DataFileWriter(const DataFileWriter&) = default;
DataFileWriter::DataFileWriter(DataFileWriter&&) = default;
DataFileWriter& DataFileWriter::operator=(const DataFileWriter&) = default;
DataFileWriter& DataFileWriter::operator=(DataFileWriter&&) = default;

}  // namespace test
