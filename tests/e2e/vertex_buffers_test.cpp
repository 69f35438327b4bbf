// Vertex formats and vertex buffers end to end: games made by the test writer and assembler,
// run by the runner. The refusals are compared as the messages the scripts catch; the contents
// of buffers are checked by drawing them into surfaces saved as PNG files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace {

using e2e::Call;
using e2e::Caught;
using e2e::Drop;
using e2e::GameEnd;
using e2e::I32;
using e2e::Log;
using e2e::Real;
using e2e::Show;
using e2e::Store;
using e2e::Var;

std::string Do(const std::string& f, const std::vector<std::string>& args = {}) {
  return Drop(Call(f, args));
}
// Logs the message a call raises ("no error" when none).
std::string Err(const std::string& f, const std::vector<std::string>& args = {}) {
  return Caught(Do(f, args));
}

// position (2 floats), colour, texture coordinate: stride 20, in "fmt".
const std::string kMakeFormat = Do("vertex_format_begin") + Do("vertex_format_add_position") +
                                Do("vertex_format_add_colour") +
                                Do("vertex_format_add_textcoord") +
                                Store("fmt", Call("vertex_format_end"));

std::string Vertex(const std::string& b, int x, int y, int colour) {
  return Do("vertex_position", {b, I32(x), I32(y)}) +
         Do("vertex_colour", {b, I32(colour), Real("1")}) +
         Do("vertex_texcoord", {b, I32(0), I32(0)});
}

TEST(VertexFormatsE2E, IdsElementsAndRefusals) {
  std::string sixteen;
  for (int i = 0; i < 32; ++i) sixteen += Do("vertex_format_add_position");
  e2e::ExpectCases("", {
      {"begin yields -1, the first format is 16777216, then 16777217",
       Show(Call("vertex_format_begin")) + Do("vertex_format_add_position") +
           Show(Call("vertex_format_end")) + kMakeFormat + Show(Var("fmt")),
       "-1\n16777216\n16777217\n"},
      {"a deleted id is never handed out again; deleting twice does nothing",
       Do("vertex_format_delete", {I32(16777216)}) + Do("vertex_format_delete", {I32(16777216)}) +
           Do("vertex_format_delete", {I32(99)}) + Do("vertex_format_begin") +
           Do("vertex_format_add_normal") + Show(Call("vertex_format_end")),
       "16777218\n"},
      {"adds and ends without a begun format",
       Err("vertex_format_add_position") + Err("vertex_format_add_colour") +
           Err("vertex_format_add_texcoord") + Err("vertex_format_add_custom", {I32(1), I32(1)}) +
           Err("vertex_format_end"),
       "vertex_format_add_position(): haven't started a new format.\n"
       "vertex_format_add_colour(): haven't started a new format.\n"
       "vertex_format_add_textcoord(): haven't started a new format.\n"
       "vertex_format_add_custom(): haven't started a new format.\n"
       "vertex_format_end(): Can't end format, you haven't started one yet.\n"},
      {"a second begin, custom types and usages, the 33rd element",
       Do("vertex_format_begin") + Err("vertex_format_begin") +
           Err("vertex_format_add_custom", {I32(7), I32(1)}) +
           Err("vertex_format_add_custom", {I32(0), I32(1)}) +
           Err("vertex_format_add_custom", {I32(1), I32(15)}) +
           Err("vertex_format_add_custom", {I32(1), I32(0)}) + sixteen +
           Err("vertex_format_add_position") + Err("vertex_format_add_custom", {I32(1), I32(5)}) +
           Show(Call("vertex_format_end")),
       "vertex_format_begin(): Can't start a new format, still creating another one.\n"
       "vertex_format_add_custom(): illegal types\n"
       "vertex_format_add_custom(): illegal types\n"
       "vertex_format_add_custom(): illegal usage\n"
       "vertex_format_add_custom(): illegal usage\n"
       "vertex_format_add_position(): Too many elements\n"
       "vertex_format_add_custom(): Too many elements\n"
       "16777219\n"},
  });
}

TEST(VertexBuffersE2E, CountsSizesAndRefusals) {
  const std::string b = Var("b");
  std::string three;
  for (int i = 0; i < 3; ++i) three += Vertex(b, i, i, 0xFF);
  e2e::ExpectCases(kMakeFormat + Store("b", Call("vertex_create_buffer")), {
      {"three whole vertices: count 3; the default buffer is 32768 bytes",
       Do("vertex_begin", {b, Var("fmt")}) + three + Do("vertex_end", {b}) +
           Show(Call("vertex_get_number", {b})) + Show(Call("vertex_get_buffer_size", {b})),
       "3\n32768\n"},
      {"writing before vertex_begin, or a type the format lacks",
       Err("vertex_position", {b, I32(1), I32(2)}) + Do("vertex_begin", {b, Var("fmt")}) +
           Err("vertex_normal", {b, I32(0), I32(0), I32(1)}) +
           Err("vertex_float4", {b, I32(0), I32(0), I32(1), I32(1)}),
       "VERTEX BUILDER: Must use vertex_begin() before writing to buffer\n"
       "VERTEX BUILDER: Vertex format does not contain selected type.\n\n\n"
       "VERTEX BUILDER: Vertex format does not contain selected type.\n\n\n"},
      {"an element written twice, an end inside a vertex, a submit before the end",
       Do("vertex_position", {b, I32(1), I32(2)}) + Err("vertex_position", {b, I32(1), I32(2)}) +
           Err("vertex_end", {b}) + Do("vertex_colour", {b, I32(0), Real("1")}) +
           Do("vertex_texcoord", {b, I32(0), I32(0)}) + Do("vertex_end", {b}) +
           Show(Call("vertex_get_number", {b})),
       "VERTEX BUILDER: element already written, must write the whole vertex first\n\n\n"
       "Must finish writing vertex before end.\n1\n"},
      {"primitive types 0 and 7; bad buffers",
       Err("vertex_submit", {b, I32(0), I32(-1)}) + Err("vertex_submit", {b, I32(7), I32(-1)}) +
           Err("vertex_submit", {I32(99), I32(4), I32(-1)}) +
           Err("vertex_begin", {I32(99), Var("fmt")}) + Err("vertex_begin", {b, I32(5)}) +
           Err("vertex_get_number", {I32(-1)}) + Err("vertex_delete_buffer", {I32(99)}) +
           Caught(Show(Call("vertex_get_buffer_size", {I32(99)}))),
       "vertex_submit: Primitive type error.\nvertex_submit: Primitive type error.\n"
       "vertex_submit: Illegal vertex buffer specified.\n"
       "Illegal vertex buffer specified\nIllegal vertex format specified\n"
       "vertex_get_number: specified vertex buffer doesn't exists\n"
       "vertex_delete_buffer: Invalid vertex buffer specified\n"
       "Vertex Buffer index is out of range\n"},
      {"the ext size has a minimum of 256; a freed slot is reused",
       Store("e", Call("vertex_create_buffer_ext", {I32(10)})) +
           Show(Call("vertex_get_buffer_size", {Var("e")})) +
           Do("vertex_delete_buffer", {Var("e")}) +
           Caught(Show(Call("vertex_get_buffer_size", {Var("e")}))) +
           Show(Call("vertex_create_buffer")),
       "256\nVertex Buffer index is out of range\n1\n"},
      {"a frozen buffer keeps its size, refuses writes, fans and a second freeze",
       Show(Call("vertex_freeze", {b})) + Show(Call("vertex_get_buffer_size", {b})) +
           Err("vertex_begin", {b, Var("fmt")}) + Err("vertex_position", {b, I32(1), I32(2)}) +
           Err("vertex_submit", {b, I32(6), I32(-1)}) + Err("vertex_freeze", {b}),
       "0\n32768\nIllegal vertex buffer specified\n"
       "VERTEX BUILDER: Illegal vertex buffer specified.\n"
       "vertex_submit: Primitive type error.\nvertex_freeze: Illegal vertex buffer specified.\n"},
      {"buffers from byte buffers: the used size, hostile counts and offsets refused",
       Store("raw", Call("buffer_create", {I32(100), I32(0), I32(1)})) +
           Store("v", Call("vertex_create_buffer_from_buffer_ext",
                           {Var("raw"), Var("fmt"), I32(20), I32(4)})) +
           Show(Call("vertex_get_number", {Var("v")})) +
           Show(Call("vertex_get_buffer_size", {Var("v")})) +
           Caught(Show(Call("vertex_create_buffer_from_buffer_ext",
                            {Var("raw"), Var("fmt"), I32(0), Real("4294967295")}))) +
           Caught(Show(Call("vertex_create_buffer_from_buffer_ext",
                            {Var("raw"), Var("fmt"), I32(-5), I32(2)}))) +
           Err("vertex_create_buffer_from_buffer", {I32(77), Var("fmt")}) +
           Err("vertex_create_buffer_from_buffer", {Var("raw"), I32(3)}),
       "4\n80\n"
       "vertex_create_buffer_from_buffer_ext: could not create vertex buffer\n"
       "vertex_create_buffer_from_buffer_ext: could not create vertex buffer\n"
       "vertex_create_buffer_from_buffer: specified buffer doesn't exists\n"
       "vertex_create_buffer_from_buffer: specified vertex format doesn't exist\n"},
  });
}

}  // namespace
