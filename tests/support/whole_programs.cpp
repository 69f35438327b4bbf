// The whole programs in assembler text. Each program is a list of scripts and a main part run by
// the create event; "{N}" in the text is the program's size and "{@name}" the function id of
// script "kxl_Script_name" (100000 + its place in the list). Loops, member reads and writes,
// calls and switches are spelled as the compiler emits them: locals read with pushlocal,
// struct members through stacktop, methods through dup, stacktop and callv.
#include "support/whole_programs.h"

#include "support/data_file_writer.h"

#include <cstdio>

namespace test {
namespace {

// Builds complete test programs as assembler text and packs them into a data file that can be run.
// Small string helpers give fragments of code; the program functions join these into a main part
// and its scripts, with placeholders for the size and the script ids. A table ties program names
// to those functions. BuildWholeProgram looks a name up, fills the placeholders, then hands the
// scripts, the create event, one object and one room to the writer. Script ids are worked out from
// list positions, so scripts must be added in list order. The create event prints marker lines,
// and WholeProgramOutput later cuts the results out from between them.
constexpr int32_t kScriptBase = 100000;

// One script of a program. Its place in the list fixes its id, so moving an entry changes the
// number that "{@name}" turns into; calls spelled with the full script name do not depend on the
// place.
struct ProgramScript {
  const char* name;  // without the "kxl_Script_" prefix
  uint16_t argc;
  // True for the scripts run through @@NewKXLObject@@: they store their arguments in self and end
  // with exit, not ret.
  bool constructor;
  // Still holds "{N}" and "{@name}"; BuildWholeProgram fills them just before assembling.
  std::string code;
};

// What a program function returns: text not yet tied to a size, so the same function serves any
// size the caller asks for.
struct ProgramText {
  std::vector<ProgramScript> scripts;
  std::string main;  // shows its result lines; the begin and end lines are added around it
};

// ---- Pieces of text ----

// for (VAR = 0; VAR < LIMIT; VAR++) BODY; 'limit' pushes the bound, of assembler type 'type'.
// Its labels are numbered, so that loops on the same variable can follow each other.
std::string For(const std::string& var, const std::string& limit, char type,
                const std::string& body) {
  // Counts over the whole process and has no lock, so build programs from one thread. A second
  // build of a program gets other label names for the same code. In nested loops the inner text is
  // made first, as an argument, and so takes the lower number.
  static int next = 0;
  const std::string label = "for" + std::to_string(next++) + "_" + var;
  // The test comes before the first pass, so a bound of 0 runs the body no times, and the bound is
  // pushed again before each pass. In a two-type instruction the first type is the operand on top:
  // "set.i.v lt" compares the variable below with the integer above it. The body must leave the
  // stack as it found it, since the jump back would otherwise pile values up.
  return "  pushint.e 0\n  pop.v.i local." + var + "\n" + label + "_test:\n  pushlocal.v local." +
         var + "\n" + limit + "  set." + type + ".v lt\n  bf " + label + "_done\n" + body +
         "  pushlocal.v local." + var + "\n  pushint.e 1\n  add.i.v\n  pop.v.v local." + var +
         "\n  b " + label + "_test\n" + label + "_done:\n";
}
// The bound is an integer literal once Fill has put the size in, hence type 'i' for the
// comparison.
std::string ForN(const std::string& var, const std::string& body) {
  return For(var, "  push.i {N}\n", 'i', body);
}
// Here the bound is itself a variable, so the comparison becomes "set.v.v"; passing 'i' would name
// the wrong operand type for what was pushed.
std::string ForLocal(const std::string& var, const std::string& limit, const std::string& body) {
  return For(var, "  pushlocal.v local." + limit + "\n", 'v', body);
}

std::string Local(const std::string& name) { return "  pushlocal.v local." + name + "\n"; }
// Takes a variable off the stack. A raw integer, double or string must be converted first or
// stored with its own form, such as "pop.v.i".
std::string SetLocal(const std::string& name) { return "  pop.v.v local." + name + "\n"; }
// LOCAL.member
std::string Member(const std::string& local, const std::string& member) {
  // The struct is pushed first and the stacktop read takes it off again, leaving just the member's
  // value.
  return Local(local) + "  push.v stacktop." + member + "\n";
}
// LOCAL.member = (the value on the stack)
std::string SetMember(const std::string& local, const std::string& member) {
  // Needs the new value on the stack already: the struct goes on top of it, and the store takes
  // both. Text that builds the value must therefore come before this fragment, never after it.
  return Local(local) + "  pop.v.v stacktop." + member + "\n";
}
// ARRAY[INDEX] where INDEX is a local.
std::string Element(const std::string& array, const std::string& index) {
  // The array access takes its index from the stack as an integer, while the local holds a
  // variable, hence the conversion. Stores use the same index form with the value pushed beneath
  // it.
  return Local(index) + "  conv.v.i\n  push.v local." + array + "[]\n";
}
// 'value' must leave exactly one variable on the stack. The call's own result is dropped by popz,
// so the fragment is neutral to the stack and can stand inside a loop.
std::string Show(const std::string& value) {
  return value + "  call.i show_debug_message 1\n  popz.v\n";
}
// The literal is converted because the call takes variables. 'text' goes between the quotes as it
// is, so it must hold no quote of its own.
std::string ShowText(const std::string& text) {
  return Show("  push.s \"" + text + "\"\n  conv.s.v\n");
}
// Replaces every '@' in 'text' by each of the axes in turn.
std::string ForAxes(const std::string& text) {
  // The whole fragment is finished for x before y begins: "d@" gives dx, dy and dz in three
  // complete copies. Since any '@' is replaced, never pass text holding "{@name}" or a call such
  // as @@NewKXLObject@@, which would be torn apart. Labels would come out three times too, unless
  // they contain the '@'.
  std::string out;
  for (const char axis : {'x', 'y', 'z'}) {
    for (const char c : text) {
      if (c == '@') {
        out += axis;
      } else {
        out += c;
      }
    }
  }
  return out;
}
std::string Real(double v) {
  char text[40];
  // Seventeen significant digits give back exactly the same double when read again, so constants
  // computed here reach the program unchanged. The longest such number takes 24 characters; with
  // the instruction, newline and terminator that makes 35, within the 40 of the buffer.
  std::snprintf(text, sizeof(text), "  push.d %.17g\n", v);
  return text;
}

// ---- The programs ----

// fib(n): if (n <= 1) return n; return fib(n - 1) + fib(n - 2)
ProgramText Fib() {
  // The result of fib(n - 1) waits on the stack while fib(n - 2) runs, so the program strains
  // nested frames as well as calls. Size 15 shows 610 after 1973 script calls, from 2 * fib(n + 1)
  // - 1.
  return {{{"fib", 1, false, R"(
  push.v argument.argument0
  pushint.e 1
  set.i.v le
  bf recurse
  push.v argument.argument0
  ret.v
recurse:
  push.v argument.argument0
  pushint.e 1
  sub.i.v
  call.i kxl_Script_fib 1
  push.v argument.argument0
  pushint.e 2
  sub.i.v
  call.i kxl_Script_fib 1
  add.v.v
  ret.v
)"}},
          Show("  push.i {N}\n  conv.i.v\n  call.i kxl_Script_fib 1\n")};
}

// s = 0; for (i = 0; i < N; i++) s += i
ProgramText Loop() {
  // Needs no scripts, only the create event's own locals. Size 1000 gives 499500; for 30000000 the
  // exact sum is 449999985000000, far past 32 bits.
  return {{},
          "  pushint.e 0\n  pop.v.i local.s\n" +
              ForN("i", Local("s") + Local("i") + "  add.v.v\n" + SetLocal("s")) +
              Show(Local("s"))};
}

// Binary trees of depth N as structs {left, right}, leaves holding undefined: a stretch tree,
// one long-lived tree, and for depths 4, 6 .. N 2^(N - d + 4) trees made and checked.
ProgramText BinaryTrees() {
  // {left: a, right: b}
  const std::string node = R"(
  push.v argument.argument0
  pop.v.v self.left
  push.v argument.argument1
  pop.v.v self.right
  exit.i
)";
  // make(d): return d > 0 ? {left: make(d - 1), right: make(d - 1)}
  //                       : {left: undefined, right: undefined}
  const std::string make = R"(
  push.v argument.argument0
  pushint.e 0
  set.i.v gt
  bf leaf
  push.v argument.argument0
  pushint.e 1
  sub.i.v
  call.i kxl_Script_make 1
  push.v argument.argument0
  pushint.e 1
  sub.i.v
  call.i kxl_Script_make 1
  push.i {@___struct___1}
  conv.i.v
  call.i @@NewKXLObject@@ 3
  ret.v
leaf:
  pushbuiltin.v builtin.undefined
  pushbuiltin.v builtin.undefined
  push.i {@___struct___1}
  conv.i.v
  call.i @@NewKXLObject@@ 3
  ret.v
)";
  // check(t): if (t.left == undefined) return 1; return check(t.left) + check(t.right) + 1
  const std::string check = R"(
  push.v argument.argument0
  push.v stacktop.left
  pushbuiltin.v builtin.undefined
  set.v.v eq
  bf inner
  pushint.e 1
  conv.i.v
  ret.v
inner:
  push.v argument.argument0
  push.v stacktop.left
  call.i kxl_Script_check 1
  push.v argument.argument0
  push.v stacktop.right
  call.i kxl_Script_check 1
  add.v.v
  pushint.e 1
  add.i.v
  ret.v
)";
  // show(check(make(N + 1))); long = make(N);
  // for (d = 4; d <= N; d += 2) { c = 0; repeat (1 << (N - d + 4)) c += check(make(d)); show(c) }
  // show(check(long))
  const std::string main = R"(
  push.i {N}
  pushint.e 1
  add.i.i
  conv.i.v
  call.i kxl_Script_make 1
  call.i kxl_Script_check 1
  call.i show_debug_message 1
  popz.v
  push.i {N}
  conv.i.v
  call.i kxl_Script_make 1
  pop.v.v local.long
  pushint.e 4
  pop.v.i local.d
dtest:
  pushlocal.v local.d
  push.i {N}
  set.i.v le
  bf ddone
  pushint.e 1
  push.i {N}
  pushlocal.v local.d
  sub.v.i
  pushint.e 4
  add.i.v
  shl.v.i
  pop.v.v local.iters
  pushint.e 0
  pop.v.i local.c
  pushint.e 0
  pop.v.i local.i
itest:
  pushlocal.v local.i
  pushlocal.v local.iters
  set.v.v lt
  bf idone
  pushlocal.v local.c
  pushlocal.v local.d
  call.i kxl_Script_make 1
  call.i kxl_Script_check 1
  add.v.v
  pop.v.v local.c
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b itest
idone:
  pushlocal.v local.c
  call.i show_debug_message 1
  popz.v
  pushlocal.v local.d
  pushint.e 2
  add.i.v
  pop.v.v local.d
  b dtest
ddone:
  pushlocal.v local.long
  call.i kxl_Script_check 1
  call.i show_debug_message 1
  popz.v
)";
  // The struct's constructor is first in the list, so "{@___struct___1}" becomes 100000. Arguments
  // are pushed last first, so 'make' builds the right subtree before the left. A tree of depth d
  // has 2^(d + 1) - 1 structs, which is what 'check' returns. Size 6 therefore shows 255 for the
  // stretch tree, 64 * 31 = 1984 for depth 4, 16 * 127 = 2032 for depth 6, and 127 for the
  // long-lived tree.
  return {{{"___struct___1", 2, true, node}, {"make", 1, false, make}, {"check", 1, false, check}},
          main};
}

// The five-body simulation: bodies made with a constructor, kept in an array; N steps of 0.01;
// the energy before and after, shown as round(e * 1e9).
ProgramText NBody() {
  // Body(x, y, z, vx, vy, vz, mass)
  std::string body;
  // The position here is both the constructor's argument number and the column in 'planets';
  // change the order in both places together. Mass, for instance, is argument6 and the last
  // column.
  const char* members[] = {"x", "y", "z", "vx", "vy", "vz", "mass"};
  for (int i = 0; i < 7; ++i) {
    body += "  push.v argument.argument" + std::to_string(i) + "\n  pop.v.v self." + members[i] +
            "\n";
  }
  body += "  exit.i\n";

  // advance(bodies, dt)
  const std::string pair =
      Element("bodies", "j") + SetLocal("bj") +
      ForAxes(Member("bi", "@") + Member("bj", "@") + "  sub.v.v\n" + SetLocal("d@")) +
      Local("dx") + Local("dx") + "  mul.v.v\n" + Local("dy") + Local("dy") +
      "  mul.v.v\n  add.v.v\n" + Local("dz") + Local("dz") + "  mul.v.v\n  add.v.v\n" +
      SetLocal("d2") +
      // mag = dt / (d2 * sqrt(d2))
      Local("dt") + Local("d2") + Local("d2") + "  call.i sqrt 1\n  mul.v.v\n  div.v.v\n" +
      SetLocal("mag") +
      // bi.v@ = bi.v@ - d@ * bj.mass * mag; bj.v@ = bj.v@ + d@ * bi.mass * mag
      ForAxes(Member("bi", "v@") + Local("d@") + Member("bj", "mass") + "  mul.v.v\n" +
              Local("mag") + "  mul.v.v\n  sub.v.v\n" + SetMember("bi", "v@")) +
      ForAxes(Member("bj", "v@") + Local("d@") + Member("bi", "mass") + "  mul.v.v\n" +
              Local("mag") + "  mul.v.v\n  add.v.v\n" + SetMember("bj", "v@"));
  // Written out because For starts at 0, while j must start at i + 1 so that a pair is met once:
  // five bodies make 4 + 3 + 2 + 1 = 10 pairs. Both bodies of a pair are updated in the same pass.
  // The label names are fixed, so this text may appear only once in a script.
  const std::string innerLoop =
      Local("i") + "  pushint.e 1\n  add.i.v\n" + SetLocal("j") + "j_test:\n" + Local("j") +
      Local("nb") + "  set.v.v lt\n  bf j_done\n" + pair + Local("j") +
      "  pushint.e 1\n  add.i.v\n" + SetLocal("j") + "  b j_test\nj_done:\n";
  // Two separate loops: the first changes velocities only, the second moves the bodies. Merging
  // them would let later pairs see positions already moved in this step. The bodies are changed in
  // place through references held in the array, so nothing is returned.
  const std::string advance =
      "  push.v argument.argument0\n" + SetLocal("bodies") + "  push.v argument.argument1\n" +
      SetLocal("dt") + Local("bodies") + "  call.i array_length 1\n" + SetLocal("nb") +
      ForLocal("i", "nb", Element("bodies", "i") + SetLocal("bi") + innerLoop) +
      // b.@ = b.@ + dt * b.v@
      ForLocal("k", "nb",
               Element("bodies", "k") + SetLocal("b") +
                   ForAxes(Member("b", "@") + Local("dt") + Member("b", "v@") +
                           "  mul.v.v\n  add.v.v\n" + SetMember("b", "@"))) +
      "  exit.i\n";

  // energy(bodies)
  const std::string energyPair =
      Element("bodies", "j") + SetLocal("b2") +
      ForAxes(Member("b", "@") + Member("b2", "@") + "  sub.v.v\n" + SetLocal("d@")) +
      // e = e - (b.mass * b2.mass) / sqrt(dx * dx + dy * dy + dz * dz)
      Local("e") + Member("b", "mass") + Member("b2", "mass") + "  mul.v.v\n" + Local("dx") +
      Local("dx") + "  mul.v.v\n" + Local("dy") + Local("dy") + "  mul.v.v\n  add.v.v\n" +
      Local("dz") + Local("dz") +
      "  mul.v.v\n  add.v.v\n  call.i sqrt 1\n  div.v.v\n  sub.v.v\n" + SetLocal("e");
  // Adds a body's kinetic energy, then subtracts the potential of its pairs with later bodies, so
  // no pair counts twice. The running 'e' is pushed first and waits under the term being computed,
  // which is why the add or subtract comes last. The fixed j labels can repeat those of 'advance',
  // being in another script.
  const std::string energy =
      "  push.v argument.argument0\n" + SetLocal("bodies") + Local("bodies") +
      "  call.i array_length 1\n" + SetLocal("nb") + "  pushint.e 0\n  pop.v.i local.e\n" +
      ForLocal("i", "nb",
               Element("bodies", "i") + SetLocal("b") +
                   // e = e + 0.5 * b.mass * (b.vx * b.vx + b.vy * b.vy + b.vz * b.vz)
                   Local("e") + "  push.d 0.5\n" + Member("b", "mass") + "  mul.v.d\n" +
                   Member("b", "vx") + Member("b", "vx") + "  mul.v.v\n" + Member("b", "vy") +
                   Member("b", "vy") + "  mul.v.v\n  add.v.v\n" + Member("b", "vz") +
                   Member("b", "vz") + "  mul.v.v\n  add.v.v\n  mul.v.v\n  add.v.v\n" +
                   SetLocal("e") + Local("i") + "  pushint.e 1\n  add.i.v\n" + SetLocal("j") +
                   "j_test:\n" + Local("j") + Local("nb") + "  set.v.v lt\n  bf j_done\n" +
                   energyPair + Local("j") + "  pushint.e 1\n  add.i.v\n" + SetLocal("j") +
                   "  b j_test\nj_done:\n") +
      Local("e") + "  ret.v\n";

  // offset(bodies): p@ = sum of b.v@ * b.mass; bodies[0].v@ = -p@ / solar mass
  const double pi = 3.141592653589793;
  // About 39.478, the sun's mass in units of astronomical units and years with a gravitational
  // constant of 1. The masses in the table are fractions of the sun's, so they are scaled by this,
  // and 'offset' divides by it.
  const double solarMass = 4 * pi * pi;
  const double year = 365.24;
  // Gives the sun the velocity that brings the total momentum to zero. The sum includes the sun,
  // which adds nothing only while it is at rest. Run this once, before the first step: a second
  // call would find a sum near zero and set the sun's velocity back to about zero. The sun must be
  // element 0.
  const std::string offset =
      "  push.v argument.argument0\n" + SetLocal("bodies") + Local("bodies") +
      "  call.i array_length 1\n" + SetLocal("nb") +
      ForAxes("  pushint.e 0\n  pop.v.i local.p@\n") +
      ForLocal("i", "nb",
               Element("bodies", "i") + SetLocal("b") +
                   ForAxes(Local("p@") + Member("b", "v@") + Member("b", "mass") +
                           "  mul.v.v\n  add.v.v\n" + SetLocal("p@"))) +
      "  pushint.e 0\n  push.v local.bodies[]\n" + SetLocal("sun") +
      ForAxes(Local("p@") + "  neg.v\n" + Real(solarMass) + "  div.d.v\n" +
              SetMember("sun", "v@")) +
      "  exit.i\n";

  // The sun, Jupiter, Saturn, Uranus and Neptune.
  const double planets[5][7] = {
      {0, 0, 0, 0, 0, 0, 1},
      {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
       1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05,
       9.54791938424326609e-04},
      {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
       -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05,
       2.85885980666130812e-04},
      {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
       2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05,
       4.36624404335156298e-05},
      {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
       2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05,
       5.15138902046611451e-05}};
  std::string main;
  // bodies = [new Body(...), ...]: velocities times the days of a year, masses times 4 pi^2
  for (int b = 4; b >= 0; --b) {
    // Both loops count down because calls take their arguments last first: mass is pushed first
    // and x last, right under the constructor id. For the same reason the sun, row 0, is made last
    // and ends up as element 0 of the array.
    for (int m = 6; m >= 0; --m) {
      double v = planets[b][m];
      if (m >= 3 && m <= 5) v *= year;
      if (m == 6) v *= solarMass;
      main += Real(v) + "  conv.d.v\n";
    }
    // Eight arguments: the constructor id and the seven members. The new struct stays on the stack
    // for the array call that follows the loops.
    main += "  push.i {@Body}\n  conv.i.v\n  call.i @@NewKXLObject@@ 8\n";
  }
  // Collects the five structs waiting on the stack, so its count must equal the number of rows in
  // 'planets'. 'offset' runs here, before the first energy is shown.
  main += "  call.i @@NewKXLArray@@ 5\n" + SetLocal("bodies") + Local("bodies") +
          "  call.i kxl_Script_offset 1\n  popz.v\n";
  // show(round(energy(bodies) * 1e9)), the steps, the same after
  const std::string showEnergy = Show(Local("bodies") +
                                      "  call.i kxl_Script_energy 1\n  push.d 1000000000\n"
                                      "  mul.d.v\n  call.i round 1\n");
  // The energy fragment holds no labels, so the same text can be used twice. In the step call dt
  // is pushed before the array, making the array argument0 and dt argument1. A thousand steps of
  // 0.01 cover ten years.
  main += showEnergy +
          ForN("s", "  push.d 0.01\n  conv.d.v\n" + Local("bodies") +
                        "  call.i kxl_Script_advance 2\n  popz.v\n") +
          showEnergy;
  return {{{"Body", 7, true, body},
           {"advance", 2, false, advance},
           {"energy", 1, false, energy},
           {"offset", 1, false, offset}},
          main};
}

// The spectral norm of the N x N matrix A(i, j) = 1 / ((i + j) * (i + j + 1) / 2 + i + 1): ten
// rounds of u -> AtA u, arrays made by each product; shown as floor(norm * 1e9).
ProgramText SpectralNorm() {
  // The 1 pushed at the start waits under the whole denominator and becomes the numerator of the
  // final division. A(1, 2) is 1 / (3 * 4 / 2 + 1 + 1) = 1/8 but A(2, 1) is 1/9: the matrix is not
  // symmetric, so the plain and the transposed product need separate scripts.
  const std::string evalA = R"(
  pushint.e 1
  push.v argument.argument0
  push.v argument.argument1
  add.v.v
  push.v argument.argument0
  push.v argument.argument1
  add.v.v
  pushint.e 1
  add.i.v
  mul.v.v
  pushint.e 2
  div.i.v
  push.v argument.argument0
  add.v.v
  pushint.e 1
  add.i.v
  div.v.i
  ret.v
)";
  // times(v, n, transposed): out[i] = sum over j of A(i, j) v[j] (A(j, i) when transposed)
  auto product = [](bool transposed) {
    // call pushes its arguments last first: eval_A(first, second) pushes 'second' first
    const std::string args = transposed ? Local("i") + Local("j") : Local("j") + Local("i");
    // The result goes to a fresh array, so the input vector stays whole while it is still being
    // read. The two forms differ only in the order of the eval_A arguments. array_create gets its
    // fill value 0 first and the length last, again because arguments are pushed in reverse.
    return "  push.v argument.argument0\n" + SetLocal("v") + "  push.v argument.argument1\n" +
           SetLocal("n") + "  pushint.e 0\n  conv.i.v\n" + Local("n") +
           "  call.i array_create 2\n" + SetLocal("out") +
           ForLocal("i", "n",
                    "  pushint.e 0\n  pop.v.i local.s\n" +
                        ForLocal("j", "n",
                                 Local("s") + args + "  call.i kxl_Script_eval_A 2\n" +
                                     Element("v", "j") + "  mul.v.v\n  add.v.v\n" +
                                     SetLocal("s")) +
                        Local("s") + Local("i") + "  conv.v.i\n  pop.v.v local.out[]\n") +
           Local("out") + "  ret.v\n";
  };
  // Pushes n twice. The inner times_v call takes the vector and the upper n; its result then lies
  // on the lower n, just as times_tv expects its own two arguments.
  const std::string ataV = R"(
  push.v argument.argument1
  push.v argument.argument1
  push.v argument.argument0
  call.i kxl_Script_times_v 2
  call.i kxl_Script_times_tv 2
  ret.v
)";
  // A round makes v from u, then u from v, so ten rounds are twenty AtA products, or 40 * n * n
  // calls of eval_A: 100000 for size 50. The norm is the square root of (u . v) / (v . v), with
  // the vectors left by the last round.
  const std::string main =
      "  pushint.e 1\n  conv.i.v\n  push.i {N}\n  conv.i.v\n  call.i array_create 2\n" +
      SetLocal("u") +
      For("r", "  pushint.e 10\n", 'i',
          "  push.i {N}\n  conv.i.v\n" + Local("u") + "  call.i kxl_Script_ata_v 2\n" +
              SetLocal("v") + "  push.i {N}\n  conv.i.v\n" + Local("v") +
              "  call.i kxl_Script_ata_v 2\n" + SetLocal("u")) +
      "  pushint.e 0\n  pop.v.i local.vbv\n  pushint.e 0\n  pop.v.i local.vv\n" +
      ForN("i", Local("vbv") + Element("u", "i") + Element("v", "i") + "  mul.v.v\n  add.v.v\n" +
                    SetLocal("vbv") + Local("vv") + Element("v", "i") + Element("v", "i") +
                    "  mul.v.v\n  add.v.v\n" + SetLocal("vv")) +
      Show(Local("vbv") + Local("vv") +
           "  div.v.v\n  call.i sqrt 1\n  push.d 1000000000\n  mul.d.v\n  call.i floor 1\n");
  // The product is built twice, so its loops get different label numbers in the two scripts.
  return {{{"eval_A", 2, false, evalA},
           {"times_v", 2, false, product(false)},
           {"times_tv", 2, false, product(true)},
           {"ata_v", 2, false, ataV}},
          main};
}

// fannkuch-redux(N): every permutation of 0 .. N-1 in the counting order, its pancake flips
// counted; shows the checksum and the most flips.
ProgramText Fannkuch() {
  // perm1 holds the current permutation and perm a copy, since the flips destroy what they work
  // on. count[r] tells how many rotations of perm1[0 .. r] remain; when it reaches 0, r grows, and
  // r = N ends the run. 'rdown' then refills the counts below r. The parity of permcount chooses
  // whether the flips are added or subtracted. For size 3 the six permutations take 0, 1, 2, 1, 2
  // and 0 flips: the checksum is 0 - 1 + 2 - 1 + 2 - 0 = 2 and the most flips 2.
  const std::string main = R"(
  pushint.e 0
  conv.i.v
  push.i {N}
  conv.i.v
  call.i array_create 2
  pop.v.v local.perm
  pushint.e 0
  conv.i.v
  push.i {N}
  conv.i.v
  call.i array_create 2
  pop.v.v local.perm1
  pushint.e 0
  conv.i.v
  push.i {N}
  conv.i.v
  call.i array_create 2
  pop.v.v local.count
  pushint.e 0
  pop.v.i local.i
init:
  pushlocal.v local.i
  push.i {N}
  set.i.v lt
  bf initdone
  pushlocal.v local.i
  pushlocal.v local.i
  conv.v.i
  pop.v.v local.perm1[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b init
initdone:
  pushint.e 0
  pop.v.i local.maxflips
  pushint.e 0
  pop.v.i local.checksum
  pushint.e 0
  pop.v.i local.permcount
  push.i {N}
  pop.v.i local.r
outer:
  ; while (r != 1) { count[r - 1] = r; r-- }
rdown:
  pushlocal.v local.r
  pushint.e 1
  set.i.v ne
  bf rdone
  pushlocal.v local.r
  pushlocal.v local.r
  pushint.e 1
  sub.i.v
  conv.v.i
  pop.v.v local.count[]
  pushlocal.v local.r
  pushint.e 1
  sub.i.v
  pop.v.v local.r
  b rdown
rdone:
  ; for (i = 0; i < N; i++) perm[i] = perm1[i]
  pushint.e 0
  pop.v.i local.i
copy:
  pushlocal.v local.i
  push.i {N}
  set.i.v lt
  bf copydone
  pushlocal.v local.i
  conv.v.i
  push.v local.perm1[]
  pushlocal.v local.i
  conv.v.i
  pop.v.v local.perm[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b copy
copydone:
  pushint.e 0
  pop.v.i local.flips
  pushint.e 0
  push.v local.perm[]
  pop.v.v local.k
flip:
  pushlocal.v local.k
  pushint.e 0
  set.i.v ne
  bf flipdone
  ; reverse perm[0 .. k]
  pushint.e 0
  pop.v.i local.i
  pushlocal.v local.k
  pop.v.v local.j
swap:
  pushlocal.v local.i
  pushlocal.v local.j
  set.v.v lt
  bf swapdone
  pushlocal.v local.i
  conv.v.i
  push.v local.perm[]
  pop.v.v local.t
  pushlocal.v local.j
  conv.v.i
  push.v local.perm[]
  pushlocal.v local.i
  conv.v.i
  pop.v.v local.perm[]
  pushlocal.v local.t
  pushlocal.v local.j
  conv.v.i
  pop.v.v local.perm[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  pushlocal.v local.j
  pushint.e 1
  sub.i.v
  pop.v.v local.j
  b swap
swapdone:
  pushlocal.v local.flips
  pushint.e 1
  add.i.v
  pop.v.v local.flips
  pushint.e 0
  push.v local.perm[]
  pop.v.v local.k
  b flip
flipdone:
  pushlocal.v local.flips
  pushlocal.v local.maxflips
  set.v.v gt
  bf notmax
  pushlocal.v local.flips
  pop.v.v local.maxflips
notmax:
  pushlocal.v local.permcount
  pushint.e 2
  mod.i.v
  pushint.e 0
  set.i.v eq
  bf odd
  pushlocal.v local.checksum
  pushlocal.v local.flips
  add.v.v
  pop.v.v local.checksum
  b next
odd:
  pushlocal.v local.checksum
  pushlocal.v local.flips
  sub.v.v
  pop.v.v local.checksum
next:
  ; the next permutation: rotate perm1[0 .. r], count[r]--, until count[r] > 0
  pushlocal.v local.r
  push.i {N}
  set.i.v eq
  bf rotate
  b finished
rotate:
  pushint.e 0
  push.v local.perm1[]
  pop.v.v local.perm0
  pushint.e 0
  pop.v.i local.i
shift:
  pushlocal.v local.i
  pushlocal.v local.r
  set.v.v lt
  bf shiftdone
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  conv.v.i
  push.v local.perm1[]
  pushlocal.v local.i
  conv.v.i
  pop.v.v local.perm1[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b shift
shiftdone:
  pushlocal.v local.perm0
  pushlocal.v local.r
  conv.v.i
  pop.v.v local.perm1[]
  pushlocal.v local.r
  conv.v.i
  push.v local.count[]
  pushint.e 1
  sub.i.v
  pushlocal.v local.r
  conv.v.i
  pop.v.v local.count[]
  pushlocal.v local.r
  conv.v.i
  push.v local.count[]
  pushint.e 0
  set.i.v gt
  bf nextr
  pushlocal.v local.permcount
  pushint.e 1
  add.i.v
  pop.v.v local.permcount
  b outer
nextr:
  pushlocal.v local.r
  pushint.e 1
  add.i.v
  pop.v.v local.r
  b next
finished:
  pushlocal.v local.checksum
  call.i show_debug_message 1
  popz.v
  pushlocal.v local.maxflips
  call.i show_debug_message 1
  popz.v
)";
  return {{}, main};
}

// The points of an N x N grid over [-1.5, 0.5] x [-1, 1] whose orbit stays within radius 2 for
// 50 iterations.
ProgramText Mandelbrot() {
  // Expects cr and ci set and adds 1 to 'count' if the point stays. The new real part is kept in
  // tr until zi is computed, because zi needs the old zr. Leaving early skips the increment of k,
  // so k reaches 50 only when no iteration escaped. For c = -1.5 - i the first step gives 3.25,
  // the second 4.0625, above 4, and k stops at 1. Its labels are fixed, so use it once per text.
  const std::string orbit = R"(
  push.d 0
  pop.v.d local.zr
  push.d 0
  pop.v.d local.zi
  pushint.e 0
  pop.v.i local.k
iter:
  pushlocal.v local.k
  pushint.e 50
  set.i.v lt
  bf iterdone
  pushlocal.v local.zr
  pushlocal.v local.zr
  mul.v.v
  pushlocal.v local.zi
  pushlocal.v local.zi
  mul.v.v
  sub.v.v
  pushlocal.v local.cr
  add.v.v
  pop.v.v local.tr
  push.d 2
  pushlocal.v local.zr
  mul.v.d
  pushlocal.v local.zi
  mul.v.v
  pushlocal.v local.ci
  add.v.v
  pop.v.v local.zi
  pushlocal.v local.tr
  pop.v.v local.zr
  pushlocal.v local.zr
  pushlocal.v local.zr
  mul.v.v
  pushlocal.v local.zi
  pushlocal.v local.zi
  mul.v.v
  add.v.v
  push.d 4
  set.d.v gt
  bf stays
  b iterdone
stays:
  pushlocal.v local.k
  pushint.e 1
  add.i.v
  pop.v.v local.k
  b iter
iterdone:
  pushlocal.v local.k
  pushint.e 50
  set.i.v eq
  bf outside
  pushlocal.v local.count
  pushint.e 1
  add.i.v
  pop.v.v local.count
outside:
)";
  // Maps a column to 2 * x / N - 1.5 and a row to 2 * y / N - 1. The upper edges are not sampled:
  // with size 40 the last column is 0.45. ci is set once per row, outside the inner loop.
  const std::string main =
      "  pushint.e 0\n  pop.v.i local.count\n" +
      ForN("y", "  push.d 2\n" + Local("y") + "  mul.v.d\n  push.i {N}\n  div.i.v\n" +
                    "  push.d 1\n  sub.d.v\n" + SetLocal("ci") +
                    ForN("x", "  push.d 2\n" + Local("x") +
                                  "  mul.v.d\n  push.i {N}\n  div.i.v\n  push.d 1.5\n"
                                  "  sub.d.v\n" +
                                  SetLocal("cr") + orbit)) +
      Show(Local("count"));
  return {{}, main};
}

// flags = array_create(N + 1, true); the multiples of each prime up to sqrt(N) set false; the
// primes up to N counted.
ProgramText Sieve() {
  // The array has N + 1 cells so that index N itself is valid. Crossing out starts at i * i, as
  // smaller multiples already fell to a smaller prime, and the outer loop can stop once i * i
  // passes N. Cells 0 and 1 stay true, so counting must start at 2. Size 1000 shows 168.
  const std::string main = R"(
  push.e 1
  conv.b.v
  push.i {N}
  pushint.e 1
  add.i.i
  conv.i.v
  call.i array_create 2
  pop.v.v local.flags
  pushint.e 2
  pop.v.i local.i
outer:
  pushlocal.v local.i
  pushlocal.v local.i
  mul.v.v
  push.i {N}
  set.i.v le
  bf outerdone
  pushlocal.v local.i
  conv.v.i
  push.v local.flags[]
  conv.v.b
  bf nextprime
  pushlocal.v local.i
  pushlocal.v local.i
  mul.v.v
  pop.v.v local.j
inner:
  pushlocal.v local.j
  push.i {N}
  set.i.v le
  bf nextprime
  push.e 0
  conv.b.v
  pushlocal.v local.j
  conv.v.i
  pop.v.v local.flags[]
  pushlocal.v local.j
  pushlocal.v local.i
  add.v.v
  pop.v.v local.j
  b inner
nextprime:
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b outer
outerdone:
  pushint.e 0
  pop.v.i local.count
  pushint.e 2
  pop.v.i local.i
count:
  pushlocal.v local.i
  push.i {N}
  set.i.v le
  bf countdone
  pushlocal.v local.i
  conv.v.i
  push.v local.flags[]
  conv.v.b
  bf composite
  pushlocal.v local.count
  pushint.e 1
  add.i.v
  pop.v.v local.count
composite:
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b count
countdone:
  pushlocal.v local.count
  call.i show_debug_message 1
  popz.v
)";
  return {{}, main};
}

// 1000 particles made with new Particle(x, y, vx, vy), moved N steps in a 640 x 480 box, each
// bouncing off its walls; shows four times the sum of the final coordinates.
ProgramText Particles() {
  const std::string particle = R"(
  push.v argument.argument0
  pop.v.v self.x
  push.v argument.argument1
  pop.v.v self.y
  push.v argument.argument2
  pop.v.v self.vx
  push.v argument.argument3
  pop.v.v self.vy
  exit.i
)";
  // p.A += p.vA; if (p.A < 0) p.vA = -p.vA; if (p.A > LIMIT) p.vA = -p.vA
  auto move = [](const std::string& a, const std::string& limit) {
    // Only the velocity turns at a wall; the position is not clamped. From x = 639 with speed 3.5
    // a particle reaches 642.5, turns, and is back at 639 one step later. The labels carry only
    // the axis name, so a text can hold one copy per axis.
    return Member("p", a) + Member("p", "v" + a) + "  add.v.v\n" + SetMember("p", a) +
           Member("p", a) + "  pushint.e 0\n  set.i.v lt\n  bf " + a + "_low\n" +
           Member("p", "v" + a) + "  neg.v\n" + SetMember("p", "v" + a) + a + "_low:\n" +
           Member("p", a) + "  push.i " + limit + "\n  set.i.v gt\n  bf " + a + "_high\n" +
           Member("p", "v" + a) + "  neg.v\n" + SetMember("p", "v" + a) + a + "_high:\n";
  };
  // ps[i] = new Particle((i * 37) mod 640, (i * 91) mod 480, i mod 7 - 3 + 0.5,
  //                      i mod 5 - 2 + 0.25)
  const std::string make = Local("i") + "  pushint.e 5\n  mod.i.v\n  pushint.e 2\n  sub.i.v\n"
                           "  push.d 0.25\n  add.d.v\n" +
                           Local("i") + "  pushint.e 7\n  mod.i.v\n  pushint.e 3\n  sub.i.v\n"
                           "  push.d 0.5\n  add.d.v\n" +
                           Local("i") + "  pushint.e 91\n  mul.i.v\n  push.i 480\n  mod.i.v\n" +
                           Local("i") + "  pushint.e 37\n  mul.i.v\n  push.i 640\n  mod.i.v\n" +
                           "  push.i {@Particle}\n  conv.i.v\n  call.i @@NewKXLObject@@ 5\n" +
                           Local("i") + "  conv.v.i\n  pop.v.v local.ps[]\n";
  // The particle count is fixed at 1000, and the size sets only the number of steps. Particle 1
  // starts at (37, 91) with velocity (-1.5, -0.75). Positions start whole and speeds are multiples
  // of a quarter, so four times the sum is a whole number and prints without a fraction.
  const std::string main =
      "  pushint.e 0\n  conv.i.v\n  push.i 1000\n  conv.i.v\n  call.i array_create 2\n" +
      SetLocal("ps") + For("i", "  push.i 1000\n", 'i', make) +
      ForN("s", For("i", "  push.i 1000\n", 'i',
                    Element("ps", "i") + SetLocal("p") + move("x", "640") + move("y", "480"))) +
      "  pushint.e 0\n  pop.v.i local.total\n" +
      For("i", "  push.i 1000\n", 'i',
          Element("ps", "i") + SetLocal("p") + Local("total") + Member("p", "x") + "  add.v.v\n" +
              Member("p", "y") + "  add.v.v\n" + SetLocal("total")) +
      Show(Local("total") + "  pushint.e 4\n  mul.i.v\n");
  return {{{"Particle", 4, true, particle}}, main};
}

// N two-member struct literals: p = {x: i, y: i + 1}; s += p.x + p.y
ProgramText StructLiterals() {
  // A struct literal is a constructor script that takes the member values as arguments, in member
  // order.
  const std::string xy = R"(
  push.v argument.argument0
  pop.v.v self.x
  push.v argument.argument1
  pop.v.v self.y
  exit.i
)";
  // i + 1 is pushed before i because the last argument goes first. Each pass adds 2i + 1, so the
  // result is n squared: 1000000 for size 1000.
  const std::string main =
      "  pushint.e 0\n  pop.v.i local.s\n" +
      ForN("i", Local("i") + "  pushint.e 1\n  add.i.v\n" + Local("i") +
                    "  push.i {@___struct___1}\n  conv.i.v\n  call.i @@NewKXLObject@@ 3\n" +
                    SetLocal("p") + Local("s") + Member("p", "x") + Member("p", "y") +
                    "  add.v.v\n  add.v.v\n" + SetLocal("s")) +
      Show(Local("s"));
  return {{{"___struct___1", 2, true, xy}}, main};
}

// 100 enemies made by new Enemy(i), each holding its step as a method; N frames of
// enemies[i].step(), a switch on the numeric state (idle, walk, attack, rest) with a timer.
ProgramText StateMachine() {
  // The starting state and timer are spread by i mod 4 and i mod 7 + 1, so enemies do not move in
  // step; enemy 5 starts in state 1 with timer 6. The function id is pushed before @@This@@,
  // making the new struct the first argument of 'method' and so the self of later calls.
  const std::string enemy = R"(
  push.v argument.argument0
  pushint.e 4
  mod.i.v
  pop.v.v self.state
  push.v argument.argument0
  pushint.e 7
  mod.i.v
  pushint.e 1
  add.i.v
  pop.v.v self.timer
  pushint.e 0
  pop.v.i self.x
  pushint.e 0
  pop.v.i self.hits
  push.i {@enemy_step}
  conv.i.v
  call.i @@This@@ 0
  call.i method 2
  pop.v.v self.step
  exit.i
)";
  // timer -= 1; if (timer <= 0) { state = NEXT; timer = TIME }
  auto tick = [](int state, int next, int time) {
    // One digit per state keeps the labels apart, so four copies fit in one script; this holds for
    // states 0 to 9 only.
    const std::string label = "wait" + std::string(1, static_cast<char>('0' + state));
    // The timer is lowered before it is tested, so a state entered with timer 12 lasts exactly 12
    // frames.
    std::string code = "  push.v self.timer\n  pushint.e 1\n  sub.i.v\n  pop.v.v self.timer\n";
    code += "  push.v self.timer\n  pushint.e 0\n  set.i.v le\n  bf " + label + "\n";
    code += "  pushint.e " + std::to_string(next) + "\n  pop.v.i self.state\n";
    code += "  pushint.e " + std::to_string(time) + "\n  pop.v.i self.timer\n";
    return code + label + ":\n";
  };
  // The state is pushed once and copied for each comparison, and the original stays on the stack
  // until the popz at cend. The cases must therefore all leave through cend; case 3 simply falls
  // into it. As the choice uses the pushed value, a change of self.state takes effect only in the
  // next frame. A full cycle is 12 + 3 + 5 + 8 = 28 frames and adds 12 to x and 3 to hits.
  const std::string step =
      std::string("  push.v self.state\n") +
      "  dup.v 0\n  pushint.e 0\n  set.i.v eq\n  bt c0\n"
      "  dup.v 0\n  pushint.e 1\n  set.i.v eq\n  bt c1\n"
      "  dup.v 0\n  pushint.e 2\n  set.i.v eq\n  bt c2\n"
      "  dup.v 0\n  pushint.e 3\n  set.i.v eq\n  bt c3\n"
      "  b cend\n"
      "c0:\n" + tick(0, 1, 12) + "  b cend\n"
      "c1:\n  push.v self.x\n  pushint.e 1\n  add.i.v\n  pop.v.v self.x\n" + tick(1, 2, 3) +
      "  b cend\n"
      "c2:\n  push.v self.hits\n  pushint.e 1\n  add.i.v\n  pop.v.v self.hits\n" +
      tick(2, 3, 5) + "  b cend\n"
      "c3:\n" + tick(3, 0, 8) + "cend:\n  popz.v\n  exit.i\n";
  // For the method call the enemy is duplicated: the member read uses up the copy, and callv takes
  // the method with the enemy below it as self. Enemy 0 starts in state 0 with timer 1, so after
  // 100 frames it has spent 1 frame idle, three full cycles and 15 more frames, giving x = 48 and
  // hits = 12.
  const std::string main =
      "  pushint.e 0\n  conv.i.v\n  push.i 100\n  conv.i.v\n  call.i array_create 2\n" +
      SetLocal("enemies") +
      For("i", "  push.i 100\n", 'i',
          Local("i") + "  push.i {@Enemy}\n  conv.i.v\n  call.i @@NewKXLObject@@ 2\n" +
              Local("i") + "  conv.v.i\n  pop.v.v local.enemies[]\n") +
      ForN("f", For("i", "  push.i 100\n", 'i',
                    Element("enemies", "i") +
                        "  dup.v 0\n  push.v stacktop.step\n  callv.v 0\n  popz.v\n")) +
      "  pushint.e 0\n  pop.v.i local.x\n  pushint.e 0\n  pop.v.i local.hits\n" +
      For("i", "  push.i 100\n", 'i',
          Element("enemies", "i") + SetLocal("e") + Local("x") + Member("e", "x") +
              "  add.v.v\n" + SetLocal("x") + Local("hits") + Member("e", "hits") +
              "  add.v.v\n" + SetLocal("hits")) +
      Show(Local("x")) + Show(Local("hits"));
  return {{{"Enemy", 1, true, enemy}, {"enemy_step", 0, false, step}}, main};
}

// N lines of 100 pieces: s = ""; repeat: s = s + "item" + string(j) + ","; the total length.
ProgramText Strings() {
  // The string is emptied at the start of each line and grows by one new string per join. A line
  // has 100 * 5 characters for "item" and the comma plus 190 digits, so 690; size 50 shows 34500.
  const std::string main =
      "  pushint.e 0\n  pop.v.i local.total\n" +
      ForN("c", "  push.s \"\"\n  pop.v.s local.s\n" +
                    For("j", "  pushint.e 100\n", 'i',
                        "  push.v local.s\n  push.s \"item\"\n  add.s.v\n" + Local("j") +
                            "  call.i string 1\n  add.v.v\n  push.s \",\"\n  add.s.v\n" +
                            SetLocal("s")) +
                    Local("total") + Local("s") + "  call.i string_length 1\n  add.v.v\n" +
                    SetLocal("total")) +
      Show(Local("total"));
  return {{}, main};
}

// Pairs the public description with the function that makes the text, so that listing the programs
// builds none of them.
struct Entry {
  WholeProgram info;
  ProgramText (*text)();
};

// Made on first use, which keeps it independent of the order in which other static data is set up.
// Names must be unique, as lookup goes by name. The sizes here are only listed for callers:
// BuildWholeProgram uses the size it is given. A new program needs a function above and a row
// here.
const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {{"fib", "fib(n), recursive script calls (calibration)", 32, 15}, Fib},
      {{"loop", "s += i, n passes of a plain loop (calibration)", 30'000'000, 1000}, Loop},
      {{"binary_trees", "binary trees of structs, depth n", 14, 6}, BinaryTrees},
      {{"n_body", "five bodies (constructor structs in an array), n steps", 150'000, 1000}, NBody},
      {{"spectral_norm", "spectral norm of an n x n matrix, arrays", 300, 50}, SpectralNorm},
      {{"fannkuch_redux", "fannkuch-redux(n), array permutations", 9, 7}, Fannkuch},
      {{"mandelbrot", "points of an n x n grid in the set, 50 iterations", 400, 40}, Mandelbrot},
      {{"sieve", "sieve of booleans a[i] = true/false up to n", 3'000'000, 1000}, Sieve},
      {{"particles", "1000 constructor structs moved and bounced, n steps", 2000, 20},
       Particles},
      {{"struct_literals", "n struct literals {x: i, y: i + 1}, members summed", 3'000'000, 1000},
       StructLiterals},
      {{"state_machine", "100 objects' o.step() methods, switch on state, n frames", 50'000, 100},
       StateMachine},
      {{"string_building", "n lines of 100 pieces s = s + \"item\" + string(j) + \",\"", 10'000,
        50},
       Strings},
  };
  return entries;
}

// Makes a single pass and does not scan replaced text again. With size 6, "{N}" gives "6", and in
// binary_trees "{@check}" gives "100002". 'scripts' must be the program's full list in its final
// order, as the ids come from it.
std::string Fill(const std::string& text, int64_t size, const std::vector<ProgramScript>& scripts) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      out += text[i];
      continue;
    }
    const size_t close = text.find('}', i);
    // A brace that is never closed is not a placeholder; the rest of the text is copied as it
    // stands.
    if (close == std::string::npos) return out + text.substr(i);
    const std::string key = text.substr(i + 1, close - i - 1);
    if (key == "N") {
      out += std::to_string(size);
    } else if (!key.empty() && key[0] == '@') {
      // Stays -1 when no script has the name, so a misspelled name puts "-1" in the text and Fill
      // itself reports nothing.
      int64_t id = -1;
      for (size_t s = 0; s < scripts.size(); ++s) {
        if (key.substr(1) == scripts[s].name) id = kScriptBase + static_cast<int64_t>(s);
      }
      out += std::to_string(id);
    } else {
      // Other text in braces is kept, braces included.
      out += text.substr(i, close - i + 1);
    }
    // Moves to the closing brace; the loop's own increment then steps past it.
    i = close;
  }
  return out;
}

}  // namespace

// The descriptions are copied from the table once, in table order, and the returned reference
// stays valid until the process ends.
const std::vector<WholeProgram>& WholePrograms() {
  static const std::vector<WholeProgram> programs = [] {
    std::vector<WholeProgram> list;
    for (const Entry& e : Entries()) list.push_back(e.info);
    return list;
  }();
  return programs;
}

// Returns false with the reason in 'error' for an unknown name or text that does not assemble.
// Give it a fresh writer: the script ids assume that this program's scripts are the first ones in
// it. After a failure the writer may already hold some of the scripts, so throw it away.
bool BuildWholeProgram(const std::string& name, int64_t size, DataFileWriter* w,
                       std::string* error) {
  const Entry* entry = nullptr;
  for (const Entry& e : Entries()) {
    if (name == e.info.name) entry = &e;
  }
  if (entry == nullptr) {
    *error = "no whole program " + name;
    return false;
  }
  // Called once and kept, because filling one script can need the id of a later one: Enemy refers
  // to enemy_step, which comes after it in the list.
  const ProgramText text = entry->text();
  for (const ProgramScript& s : text.scripts) {
    const std::string full = std::string("kxl_Script_") + s.name;
    const int32_t code = w->AddCode(full, Fill(s.code, size, text.scripts), s.argc);
    if (code < 0) {
      *error = full + ": " + w->error();
      return false;
    }
    // Must run in the same order as the list, since Fill has already written the ids that this
    // order gives.
    w->AddScript(full, code, s.constructor);
  }
  // The markers let WholeProgramOutput tell the results from other log lines. "end" is shown after
  // the main part, so a run that stops early lacks it. game_end then finishes the run, with 0 as
  // its argument.
  const std::string create = ShowText("begin") + Fill(text.main, size, text.scripts) +
                             ShowText("end") +
                             "  pushint.e 0\n  conv.i.v\n  call.i game_end 1\n  popz.v\n"
                             "  exit.i\n";
  const int32_t code = w->AddCode("gml_Object_obj_program_Create_0", create);
  if (code < 0) {
    *error = name + " create event: " + w->error();
    return false;
  }
  ObjectDef object;
  object.name = "obj_program";
  // Type 0 with subtype 0 is the create event, matching the "_Create_0" in the code's name.
  object.events.push_back({0, 0, code});
  RoomDef room;
  room.name = "rm_program";
  // One instance in the only room means that the create event, and with it the program, runs once.
  w->AddOnlyRoomWithOneInstance(room, w->AddObject(object), 0, 0);
  return true;
}

// The file is written only after the whole program has assembled, so a failed build leaves 'path'
// untouched. The writer is local, which gives each program the fresh one it needs.
bool WriteWholeProgram(const std::string& name, int64_t size, const std::string& path,
                       std::string* error) {
  DataFileWriter w;
  if (!BuildWholeProgram(name, size, &w, error)) return false;
  if (!w.WriteFile(path)) {
    *error = w.error();
    return false;
  }
  return true;
}

// Returns the lines between the markers, the last newline included. For "begin\n610\nend\n" the
// markers are found at 0 and 9, and 4 characters from position 6 give "610\n". The search for the
// end starts at "begin" itself, so its newline can also serve as the one before "end"; a program
// that shows nothing then gives an empty string, not the missing-markers text.
std::string WholeProgramOutput(const std::string& log) {
  const size_t begin = log.find("begin\n");
  const size_t end = log.find("\nend\n", begin);
  if (begin == std::string::npos || end == std::string::npos) return "<markers missing>";
  return log.substr(begin + 6, end + 1 - begin - 6);
}

}  // namespace test
