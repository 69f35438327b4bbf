// The cloud save built-ins. This platform's cloud service is empty: a call checks its arguments,
// gathers what it would send, and answers the id the asynchronous request list will give its
// next request. No request is made, so the id stays the same and no Cloud event follows.
#pragma once

#include "vm/builtins.h"

// cloud_file_save(file, description): the file's text, from the save area first, then from the
// game's own files; 0 after "ERROR!!! :: Failed to open file: %s\n" when it is in neither or
// does not open.
void F_CloudFileSave(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                     RValue* args);
// cloud_string_save(text, description).
void F_CloudStringSave(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                       RValue* args);
// cloud_synchronise(): takes no arguments.
void F_CloudSynchronise(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args);
