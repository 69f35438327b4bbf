// The containers of the room and object definitions of the data-file writer
// (support/data_file_writer.h), instantiated once in support/data_file_containers.cpp. Nearly
// every end-to-end test builds rooms, layers and objects from these definitions: without these
// declarations each of their files generated and compiled its own copy of every member of these
// vectors it used (at -O0, some five hundred functions a file). The other definitions' vectors
// appear in few files: instantiating all of a vector's members costs more than they do.
#pragma once

#include <vector>

#include "support/data_file_writer.h"

#define KR_DATA_FILE_CONTAINERS(X) \
  X(test::EventDef)                \
  X(test::RoomBackgroundDef)       \
  X(test::RoomViewDef)             \
  X(test::RoomInstanceDef)         \
  X(test::RoomTileDef)             \
  X(test::RoomAssetDef)            \
  X(test::LayerEffectPropertyDef)  \
  X(test::RoomLayerDef)

#define KR_DECLARE_DATA_FILE_CONTAINER(T) extern template class std::vector<T>;
KR_DATA_FILE_CONTAINERS(KR_DECLARE_DATA_FILE_CONTAINER)
#undef KR_DECLARE_DATA_FILE_CONTAINER
