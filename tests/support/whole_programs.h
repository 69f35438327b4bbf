// Whole programs as games write them (binary trees, n-body, spectral norm, fannkuch-redux,
// mandelbrot, a sieve, particles, a state machine of methods, string building, fib and a plain
// loop), each in our bytecode the way the compiler emits the obvious source, built into a game
// data file: one object whose create event shows "begin", runs the program, shows its result lines
// and "end", and ends the game. The whole-program benchmark times these games in the real runner
// and the end-to-end test plays them at small sizes, so both use this one source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

class DataFileWriter;

struct WholeProgram {
  const char* name;      // also the name of its Lua twin, bench/whole/<name>.lua
  const char* shape;     // what the program does, in a few words
  int64_t benchSize;     // the size the benchmark runs (0.2 to 2 s in Lua)
  int64_t testSize;      // a small size for the end-to-end test
};

// Every whole program, in the order the benchmark reports them.
const std::vector<WholeProgram>& WholePrograms();

// Adds the game of program 'name' at 'size' to an empty writer. False with 'error' set when the
// name is unknown or a code entry does not assemble.
bool BuildWholeProgram(const std::string& name, int64_t size, DataFileWriter* writer,
                       std::string* error);
// Builds the game and writes it to 'path'.
bool WriteWholeProgram(const std::string& name, int64_t size, const std::string& path,
                       std::string* error);

// The lines a played game showed between its "begin" and "end" lines (each ending in '\n'), or
// "<markers missing>".
std::string WholeProgramOutput(const std::string& log);

}  // namespace test
