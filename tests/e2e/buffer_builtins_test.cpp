// The buffer built-ins end to end: a game writes, reads, hashes, compresses, saves and loads
// buffers in the runner, with a temporary save area and files shipped beside the game. Digests
// and zlib streams are checked against md5sum, sha1sum and Python's zlib at test time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/temp_dir.h"

namespace buffer_builtins_test {

namespace {

using namespace e2e;

// Prefixes the built-in's short name, so B("peek", ...) calls buffer_peek. The result is code that
// leaves the call's value for Show, Store or Drop to consume.
std::string B(const std::string& name, const std::vector<std::string>& args) {
  return Call("buffer_" + name, args);
}
// Formats an integer as a real literal, so the numbers passed through it reach the built-ins as
// reals. An int32 read back in the value-type test therefore gets its kind from the buffer's value
// type, not from the literal that was written.
std::string N(int64_t n) { return Real(std::to_string(n)); }

// Runs a shell command; its standard output without the final newline.
std::string Tool(const std::string& command) {
  // popen hands the command to a shell, which is what lets callers use pipes and quotes. The exit
  // status isn't part of the result: a failing tool shows up as empty or unexpected text in the
  // comparison.
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "<popen failed>";
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  // pclose waits for the command to finish, so a command run only for the file it writes has
  // written it by the time Tool returns.
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// One probe instance whose create event runs 'cases'; 'before' places files before the run.
struct BufferGame {
  // Held as a member so that a test can put files in its directories before Run and look at them
  // afterwards.
  test::GameHarness h;

  // The save area the game sees. A file put here before Run can be loaded by its bare name, and
  // hides a file of that name beside the game.
  std::string SaveDir() const { return h.SaveDirectory("test_game"); }
  std::string GameDir() const { return h.dir(); }

  // Builds a game around the cases and runs it to its end. The cases become one script in one
  // create event, so global variables and open buffers carry over from case to case and their
  // order matters. 'expected' receives the log text of all the cases joined, ready to compare with
  // Logged.
  test::GameRunResult Run(const std::vector<Case>& cases, std::string* expected,
                          const std::string& videoDriver = "dummy") {
    const auto script = ScriptOfCases("", cases);
    *expected = script.expected;
    test::DataFileWriter w;
    w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
    test::ObjectDef object;
    object.name = "obj_probe";
    const int32_t create = w.AddCode("gml_Object_obj_probe_Create_0", Resolve(script.code));
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and can't
    // be used in a function that returns a result.
    EXPECT_GE(create, 0) << w.error();
    object.events.push_back({kCreate, 0, create});
    test::RoomDef room;
    room.name = "rm_main";
    room.instances.push_back({.x = 10, .y = 20, .object = w.AddObject(object), .id = kProbeId});
    test::RoomLayerDef layer;
    layer.name = "Instances";
    // The layer lists the same id as the room's instance above; the two must stay equal.
    layer.instanceIds = {kProbeId};
    room.layers.push_back(layer);
    w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
    w.gen8().projectVersion = 2;
    EXPECT_TRUE(h.Write(w)) << w.error();
    test::GameRunOptions options;
    // "dummy" serves the cases that only touch memory and files; the test that reads drawn pixels
    // passes "offscreen".
    options.videoDriver = videoDriver;
    return h.Run(options);
  }
};

// Reads every value type back after writing it: the value, then its kind.
TEST(BufferBuiltinsE2E, EveryValueTypeReadsBackWithItsKind) {
  // One round trip: the buffer value type given to both write and read, the code for the value,
  // and the lines the log must show.
  struct Row {
    int type;
    std::string value;
    std::string expected;  // the value shown, then its kind
  };
  // The rows share one buffer and are read in the order they were written, so a new row shifts the
  // offsets of those after it. 4294967295 is too large for int32 and comes back as int64, while a
  // bool comes back as the int32 1. The fractions are exact in binary, so a narrower float type
  // loses nothing.
  const std::vector<Row> rows = {
      {1, N(200), "200\nint32\n"},           {2, N(-5), "-5\nint32\n"},
      {3, N(65535), "65535\nint32\n"},       {4, N(-2), "-2\nint32\n"},
      {5, Real("4294967295"), "4294967295\nint64\n"},
      {6, N(-7), "-7\nint32\n"},             {7, Real("1.5"), "1.50\nnumber\n"},
      {8, Real("0.25"), "0.25\nnumber\n"},    {9, Real("2.75"), "2.75\nnumber\n"},
      {10, Bool(true), "1\nint32\n"},        {11, Str("hi"), "hi\nstring\n"},
      {12, I64(-1), "-1\nint64\n"},           {13, Str("ab"), "ab\nstring\n"},
  };
  // Alignment 4 starts each value at a multiple of 4: "hi" with its terminator fills 44 to 46, the
  // eight-byte value goes to 48, and the last text starts at 56. The 64 bytes therefore hold all
  // the rows.
  std::string writes = Store("b", B("create", {N(64), N(0), N(4)}));
  // The writes leave the position after the last value, so reading has to go back to the start
  // first.
  std::string reads = Drop(B("seek", {Var("b"), N(0), N(0)}));
  std::string expected;
  for (const Row& r : rows) {
    writes += Show(B("write", {Var("b"), N(r.type), r.value}));
    // Each successful write returns 0.
    expected += "0\n";
  }
  std::string readExpected;
  for (const Row& r : rows) {
    // The value is read once into a variable and shown from there, because a second read for
    // typeof would move on to the next value.
    reads += Store("v", B("read", {Var("b"), N(r.type)})) + Show(Var("v")) + Show(Call("typeof", {Var("v")}));
    readExpected += r.expected;
  }
  BufferGame game;
  std::string all;
  // The wrap buffer has 10 bytes: the third four-byte write starts at 8, puts bytes 0 and 1 at 8
  // and 9 and bytes 2 and 3 at 0 and 1, so the position is 2 and offset 1 holds 3. The fill steps
  // by the alignment of 4, so its two-byte 7 is at 12 and offset 14 stays 0. The poke at 5 makes
  // the used size 6, and asking for 2 doesn't lower it: size -1 encodes six bytes, 0 0 0 0 0 9,
  // even after the resize to 32.
  const auto result = game.Run(
      {{"writes", writes, expected},
       // The last read, a text, steps over the terminator it lacks: 56 + 2 + 1.
       {"reads", reads + Show(B("tell", {Var("b")})), readExpected + "59\n"},
       {"sizes and kinds",
        Show(B("get_size", {Var("b")})) + Show(B("get_type", {Var("b")})) +
            Show(B("get_alignment", {Var("b")})) + Show(B("sizeof", {N(5)})) +
            Show(B("exists", {Var("b")})) + Show(B("exists", {N(99)})) +
            Show(B("exists", {Array({N(0)})})) + Show(B("get_type", {Str("0")})),
        "64\n0\n4\n4\n1\n0\n0\n0\n"},
       {"a grow buffer doubles from four; a wrap buffer goes round",
        Store("g", B("create", {N(0), N(1), N(1)})) + Drop(B("write", {Var("g"), N(1), N(1)})) +
            Show(B("get_size", {Var("g")})) + Store("w", B("create", {N(10), N(2), N(4)})) +
            Drop(B("write", {Var("w"), N(5), N(1)})) + Drop(B("write", {Var("w"), N(5), N(2)})) +
            Drop(B("write", {Var("w"), N(5), Real("50462976")})) +  // bytes 0 1 2 3
            Show(B("tell", {Var("w")})) + Show(B("peek", {Var("w"), N(1), N(1)})) +
            Drop(B("write", {Var("w"), N(5), N(7)})) + Show(B("peek", {Var("w"), N(2), N(5)})),
        "4\n2\n3\n7\n"},
       {"fill and copy",
        Store("f", B("create", {N(16), N(0), N(4)})) +
            Drop(B("fill", {Var("f"), N(0), N(3), N(7), N(16)})) +
            Show(B("peek", {Var("f"), N(12), N(3)})) + Show(B("peek", {Var("f"), N(14), N(3)})) +
            Store("c", B("create", {N(4), N(2), N(1)})) +
            Drop(B("copy", {Var("f"), N(12), N(6), Var("c"), N(3)})) +
            Show(B("peek", {Var("c"), N(3), N(1)})) + Show(B("peek", {Var("c"), N(0), N(1)})),
        "7\n0\n7\n0\n"},
       {"set_used_size never lowers; resize keeps the bytes",
        Store("u", B("create", {N(8), N(0), N(1)})) + Drop(B("poke", {Var("u"), N(5), N(1), N(9)})) +
            Drop(B("set_used_size", {Var("u"), N(2)})) + Drop(B("resize", {Var("u"), N(32)})) +
            Show(B("get_size", {Var("u")})) + Show(B("peek", {Var("u"), N(5), N(1)})) +
            Show(B("base64_encode", {Var("u"), N(0), N(-1)})),
        "32\n9\nAAAAAAAJ\n"}},
      &all);
  // A run that timed out has only part of its log, so the test stops here instead of comparing it.
  ASSERT_FALSE(result.timedOut) << Describe(result);
  EXPECT_EQ(result.exitCode, 0) << Describe(result);
  EXPECT_EQ(Logged(result), all) << Describe(result);
}

// Bad arguments are refused with their messages and leave the buffers as they were.
TEST(BufferBuiltinsE2E, BadArgumentsAreReportedWithTheirMessages) {
  BufferGame game;
  std::string expected;
  // 'b' is fixed and 'w' can grow, both of 8 bytes. As the first buffer made, 'b' gets handle 0,
  // which the last case expects to be handed out again.
  const std::string setup = Store("b", B("create", {N(8), N(0), N(1)})) + Store("w", B("create", {N(8), N(1), N(1)}));
  // A four-byte read at 7 would need bytes up to 10 of an 8-byte buffer: read raises its message
  // and leaves the position at 7, while peek just gives undefined. For the grow buffer, 2147483645
  // + 4 passes the int32 limit of 2147483647, so write returns -2 and the size stays 8. The case
  // that deletes 'b' must stay last, since earlier ones use it.
  const auto result = game.Run(
      {{"setup", setup, ""},
       {"create", Caught(Drop(B("create", {N(-1), N(0), N(1)}))) + Caught(Drop(B("create", {N(8), N(0), N(0)}))) +
            Caught(Drop(B("create", {N(8), N(0), N(1025)}))) + Caught(Drop(B("create", {N(8), N(9), N(1)}))),
        "buffer_create: Illegal size -1\nbuffer_create: Illegal alignment size 0\n"
        "buffer_create: Illegal alignment size 1025\n"
        "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer\n"},
       {"reading outside",
        Drop(B("seek", {Var("b"), N(0), N(7)})) + Caught(Show(B("read", {Var("b"), N(5)}))) +
            Show(B("peek", {Var("b"), N(7), N(5)})) + Show(B("tell", {Var("b")})),
        "Attempting to read from outside the buffer, returning 0\nundefined\n7\n"},
       {"bad handles",
        Caught(Drop(B("write", {N(99), N(1), N(1)}))) + Caught(Drop(B("copy", {Var("b"), N(0), N(1), Var("b"), N(0)}))) +
            Caught(Drop(B("copy", {N(42), N(0), N(1), Var("b"), N(0)}))) +
            Caught(Drop(B("copy", {Var("b"), N(0), N(1), N(43), N(0)}))) +
            Caught(Drop(B("compress", {N(44), N(0), N(-1)}))) + Caught(Drop(B("decompress", {N(45)}))),
        "Illegal Buffer Index 99\nSource and Destination buffers can't be the same\n"
        "Illegal Source Buffer Index 42\nIllegal Destination Buffer Index 43\n"
        "Error in buffer_compress(): Illegal Buffer Index\nError in buffer_decompress(): Illegal Buffer Index\n"},
       {"sizes",
        Caught(Drop(B("resize", {Var("w"), N(-1)}))) + Caught(Drop(B("set_used_size", {Var("w"), N(-3)}))) +
            Show(B("get_size", {Var("w")})) +
            // A grow buffer sought to the int32 limit refuses the write rather than overflow.
            Drop(B("seek", {Var("w"), N(0), Real("2147483645")})) + Show(B("write", {Var("w"), N(5), N(1)})) +
            Show(B("get_size", {Var("w")})),
        "buffer_resize: Illegal size -1\nIllegal size passed to buffer_set_used_size -3\n8\n-2\n8\n"},
       {"surfaces", Caught(Drop(B("set_surface", {Var("b"), N(77), N(0)}))), "surface does not exist 77\n"},
       {"a deleted handle is gone and reused", Drop(B("delete", {Var("b")})) + Show(B("exists", {Var("b")})) +
            Show(B("create", {N(1), N(3), N(1)})),
        "0\n0\n"}},
      &expected);
  ASSERT_FALSE(result.timedOut) << Describe(result);
  EXPECT_EQ(result.exitCode, 0) << Describe(result);
  EXPECT_EQ(Logged(result), expected) << Describe(result);
}

// Saving and loading in a temporary save area, with files shipped beside the game.
TEST(BufferBuiltinsE2E, SaveLoadAndPartialLoadGoThroughTheSandbox) {
  BufferGame game;
  // This file exists only beside the game, so loading it shows that names missing from the save
  // area are looked up there.
  test::WriteFile(game.GameDir() + "/shipped.bin", "ABCDEFG");
  test::WriteFile(game.GameDir() + "/shadow.bin", "game copy");
  // A directory under this name makes a save to "taken" fail. The call also creates the save area
  // itself, so it must come before the file written there below.
  std::filesystem::create_directories(game.SaveDir() + "/taken");
  test::WriteFile(game.SaveDir() + "/shadow.bin", "saved copy");
  std::string pokes = Store("b", B("create", {N(8), N(0), N(1)}));
  // Offset i holds i + 1, so a byte's value tells where it came from, and none is zero.
  for (int i = 0; i < 8; ++i) pokes += Drop(B("poke", {Var("b"), N(i), N(1), N(i + 1)}));
  std::string expected;
  // The partial load takes 3 bytes from file offset 2, "CDE", to buffer offset 1. The load at 4
  // then has 8 bytes for the 2 that are left and keeps only 1 and 2. The buffer is 00 43 44 45 01
  // 02, which is AENERQEC in base64. Among the failures, load logs a message before its -1, but
  // load_ext returns -1 alone.
  const auto result = game.Run(
      {{"save", pokes + Show(B("save", {Var("b"), Str("whole.bin")})) +
                    Show(B("save_ext", {Var("b"), Str("sub/part.bin"), N(2), N(3)})),
        "0\n0\n"},
       {"load what was saved",
        Store("l", B("load", {Str("whole.bin")})) + Show(B("get_size", {Var("l")})) +
            Show(B("md5", {Var("l"), N(0), N(-1)})) + Show(B("tell", {Var("l")})),
        "8\n" + Tool("printf '\\001\\002\\003\\004\\005\\006\\007\\010' | md5sum | cut -c1-32") + "\n0\n"},
       {"partial and offset loads",
        Store("p", B("create", {N(6), N(0), N(1)})) +
            Show(B("load_partial", {Var("p"), Str("shipped.bin"), N(2), N(3), N(1)})) +
            Show(B("load_ext", {Var("p"), Str("whole.bin"), N(4)})) + Show(B("base64_encode", {Var("p"), N(0), N(-1)})),
        "0\n0\nAENERQEC\n"},
       {"the save area shadows the game's files",
        Store("s", B("load", {Str("shadow.bin")})) + Show(B("read", {Var("s"), N(13)})),
        "saved copy\n"},
       {"failures", Show(B("save", {Var("b"), Str("taken")})) + Show(B("load", {Str("missing.bin")})) +
                        Show(B("load_ext", {Var("b"), Str("missing.bin"), N(0)})) +
                        Show(B("save", {Var("b"), Str("/proc/kestrum_refused.bin")})),
        "Buffer: could not save 'taken'\n-1\n"
        "ERROR!!! :: Failed to open file: missing.bin for buffer_load()\n-1\n-1\n"
        "Buffer: could not save '/proc/kestrum_refused.bin'\n-1\n"}},
      &expected);
  ASSERT_FALSE(result.timedOut) << Describe(result);
  EXPECT_EQ(result.exitCode, 0) << Describe(result);
  EXPECT_EQ(Logged(result), expected) << Describe(result);
  // The sandbox's refusal goes to the runtime console.
  EXPECT_NE(result.out.find("Error! not allowing file operation with filename '/proc/kestrum_refused.bin'.\n"),
            std::string::npos) << result.out;
  // The literal is compared as a C string, which would end at a zero byte; the poked values 1 to 8
  // avoid that.
  EXPECT_EQ(result.savedFiles.at("whole.bin"), "\x01\x02\x03\x04\x05\x06\x07\x08");
  // Offset 2 and size 3 pick the bytes 3, 4 and 5, and the missing folder "sub" was made by the
  // save.
  EXPECT_EQ(result.savedFiles.at("sub/part.bin"), "\x03\x04\x05");
  EXPECT_EQ(result.savedFiles.at("shadow.bin"), "saved copy");
  struct stat st {};
  // The refused save must leave the directory in place, neither removed nor replaced by a file.
  EXPECT_EQ(stat((game.SaveDir() + "/taken").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Digests agree with the system's tools; compressed buffers are zlib streams both ways.
TEST(BufferBuiltinsE2E, DigestsAndCompressionAgreeWithTheSystemsTools) {
  BufferGame game;
  // This text is pasted into a Python literal in single quotes inside a shell command in double
  // quotes, so it must not contain quotes, backslashes, dollar signs or backticks.
  const std::string text = "The quick brown fox jumps over the lazy dog";
  test::TempDir tmp;
  test::WriteFile(tmp.File("text"), text);
  // The tool prints the digest and then the file name; cut keeps the 32 hex digits, and 40 for
  // SHA-1 below.
  const std::string md5 = Tool("md5sum '" + tmp.File("text") + "' | cut -c1-32");
  const std::string sha1 = Tool("sha1sum '" + tmp.File("text") + "' | cut -c1-40");
  // zlib inverts its CRC at the end and buffer_crc32 does not, so the XOR undoes that last step
  // before the two are compared.
  const std::string crc = Tool("python3 -c \"import zlib;print(zlib.crc32(b'" + text + "')^0xFFFFFFFF)\"");
  // "quick" is the 5 bytes at offset 4 of the text, the range the last digest call asks for.
  const std::string sub = Tool("printf 'quick' | md5sum | cut -c1-32");
  // Run for the file it leaves beside the game, which must be there before the game starts and
  // loads it.
  Tool("python3 -c \"import zlib;open('" + game.GameDir() + "/py.z','wb').write(zlib.compress(b'" + text + "'))\"");
  std::string expected;
  // The buffer is exactly as long as the text. Type 13 writes no terminator, so the text fits and
  // the digests cover the same bytes as the tools' input. Decompressing 'h', which holds plain
  // text and no zlib header, logs zlib's error and returns -1.
  const auto result = game.Run(
      {{"digests",
        Store("h", B("create", {N(static_cast<int64_t>(text.size())), N(0), N(1)})) +
            Drop(B("write", {Var("h"), N(13), Str(text)})) +
            Show(B("md5", {Var("h"), N(0), N(-1)})) + Show(B("sha1", {Var("h"), N(0), N(-1)})) +
            Show(B("crc32", {Var("h"), N(0), N(-1)})) + Show(B("md5", {Var("h"), N(4), N(5)})),
        md5 + "\n" + sha1 + "\n" + crc + "\n" + sub + "\n"},
       {"compress and decompress",
        Store("z", B("compress", {Var("h"), N(0), N(-1)})) + Show(B("save", {Var("z"), Str("packed.z")})) +
            Store("l", B("load", {Str("py.z")})) + Store("d", B("decompress", {Var("l")})) +
            Show(B("read", {Var("d"), N(13)})) + Show(B("get_size", {Var("d")})) +
            Show(B("decompress", {Var("h")})),
        "0\n" + text + "\n" + std::to_string(text.size()) + "\ninflate failed with error:-3 incorrect header check\n-1\n"},
       {"base64", Show(B("base64_encode", {Var("h"), N(0), N(3)})) +
                      Store("e", B("base64_decode", {Str("Zm9vYmFy")})) + Show(B("read", {Var("e"), N(13)})) +
                      Show(B("base64_decode", {Str("")})),
        "VGhl\nfoobar\n-1\n"}},
      &expected);
  ASSERT_FALSE(result.timedOut) << Describe(result);
  EXPECT_EQ(result.exitCode, 0) << Describe(result);
  EXPECT_EQ(Logged(result), expected) << Describe(result);
  // What the game compressed inflates with Python's zlib to the text.
  test::WriteFile(tmp.File("packed.z"), result.savedFiles.at("packed.z"));
  // Compares the inflated text and not the packed bytes, since two zlib encoders may pack the same
  // data differently. sys.stdout.write adds no newline of its own.
  EXPECT_EQ(Tool("python3 -c \"import sys,zlib;sys.stdout.write(zlib.decompress(open(sys.argv[1],'rb').read()).decode())\" '" +
                 tmp.File("packed.z") + "'"),
            text);
}

// Pixels go from a surface into a buffer at an offset and back; offsets that would reach outside
// the buffer change nothing.
TEST(BufferBuiltinsE2E, SurfacePixelsGoIntoBuffersAndBack) {
  BufferGame game;
  // A 2 by 2 surface is 16 bytes at four bytes a pixel. The clear colour has red in its low byte,
  // so each pixel is FF 00 00 FF in memory and reads as 4278190335 in a four-byte peek.
  const std::string surface = Store("s", Call("surface_create", {N(2), N(2)})) +
                              Drop(Call("surface_set_target", {Var("s")})) +
                              Drop(Call("draw_clear", {N(0x0000FF)})) + Drop(Call("surface_reset_target"));
  std::string green;
  // This only builds code; the pokes run in the second case, once 'b' exists. They set bytes 4 to
  // 7 to 00 FF 00 FF, which makes the first pixel opaque green and leaves the other three red.
  for (int i = 0; i < 4; ++i) green += Drop(B("poke", {Var("b"), N(4 + i), N(1), N(i == 1 || i == 3 ? 255 : 0)}));
  std::string expected;
  // The 20 bytes are the offset 4 plus the 16 of the surface: reading back ends at position 20 and
  // leaves byte 3 at 0. Offset 5 would need 21 bytes and -4 starts before the buffer, so after
  // both the first pixel is still red, 255. Offset 4 fits, turning it to 65280, while pixel (1, 1)
  // stays 255.
  const auto result = game.Run(
      {{"read back at an offset",
        surface + Store("b", B("create", {N(20), N(0), N(1)})) + Drop(B("get_surface", {Var("b"), Var("s"), N(4)})) +
            Show(B("tell", {Var("b")})) + Show(B("peek", {Var("b"), N(3), N(1)})) +
            Show(B("peek", {Var("b"), N(4), N(5)})) + Show(B("peek", {Var("b"), N(16), N(5)})),
        "20\n0\n4278190335\n4278190335\n"},
       {"written back, and refused outside the buffer",
        green + Drop(B("set_surface", {Var("b"), Var("s"), N(-4)})) +
            Drop(B("set_surface", {Var("b"), Var("s"), N(5)})) +
            Show(Call("surface_getpixel", {Var("s"), N(0), N(0)})) +
            Drop(B("set_surface", {Var("b"), Var("s"), N(4)})) +
            Show(Call("surface_getpixel", {Var("s"), N(0), N(0)})) +
            Show(Call("surface_getpixel", {Var("s"), N(1), N(1)})),
        "255\n65280\n255\n"}},
      &expected, "offscreen");
  ASSERT_FALSE(result.timedOut) << Describe(result);
  EXPECT_EQ(result.exitCode, 0) << Describe(result);
  EXPECT_EQ(Logged(result), expected) << Describe(result);
}

}  // namespace

}  // namespace buffer_builtins_test
