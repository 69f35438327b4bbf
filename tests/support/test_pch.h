// The project's headers in the test programs' precompiled header (tests/CMakeLists.txt): those
// that two fifths or more of the test files outside tests/e2e include (the values, the
// built-ins' table, the errors, the data file and its chunk reader; about 135 KB of text that
// half of those files parsed each). A file that uses none of them loads nothing of them.
#pragma once

#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc_slot_table.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "value/script_ref.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/scripts.h"
#include "sprite/nine_slice.h"
#include "sprite/texture_table.h"
#include "data/game_image.h"
#include "game/data_file.h"
