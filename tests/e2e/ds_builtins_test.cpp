// The container built-ins end to end: one game per container kind (and one each for handles,
// the collector and the text form), each logging a table of cases. Expected lines follow the
// documented rules: handles taken from the lowest free slot of their own kind, the one
// bad-handle message, destroy rules that differ between kinds, results preset by some
// built-ins, nesting marks that the find built-ins strip, the console lines of out-of-bounds
// grid cells and negative list positions, and exact container texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace ds_builtins_test {

namespace {

using namespace e2e;

// The trailing newline belongs to the expected log and not to the message: a logged line ends with
// it, so kBad can be joined to other expected lines with + or repeated with Times. The same text
// is expected from stacks, queues, priority queues, lists, maps and grids.
const std::string kBad = "Data structure with index does not exist.\n";

// Gives script code for a call that leaves its result on the stack, so the caller has to use it up
// with Show, Drop or Store, or pass it on as an argument. The arguments are pieces of code too,
// which is how one call nests in another: Ds("stack_read", {s, Ds("stack_write", {V("s2")})})
// writes one stack and reads the text into the other.
std::string Ds(const std::string& name, const std::vector<std::string>& args = {}) {
  return Call("ds_" + name, args);
}
// The number is passed on as text, so a table can spell "0.00000001" or "1000000000000" without a
// C++ double being formatted on the way. Strings go through Str and int64 values through I64,
// because several cases depend on the kind of the argument.
std::string N(const std::string& v) { return Real(v); }
// An int64 value: like any non-real kind, it is refused where a plain real handle is required.
std::string I64(int64_t v) { return "push.l " + std::to_string(v) + "\nconv.l.v\n"; }
// Yields code that reads the variable, not its value. A test can therefore build V("s") once at
// its top, before the script has run any Store("s", ...), and each use reads what the variable
// holds when the script gets there.
std::string V(const std::string& name) { return Var(name); }
// Shows the result of each call in order.
std::string ShowAll(const std::vector<std::string>& exprs) {
  std::string code;
  // Each call is logged before the next one runs, so calls that change the container can be listed
  // together. With 1, "two" and 3 pushed, size, top, pop, pop logs 3, 3, 3, two, because the first
  // pop has already taken the 3.
  for (const std::string& e : exprs) code += Show(e);
  return code;
}
// Repeats 'line' n times.
std::string Times(int n, const std::string& line) {
  std::string s;
  // Keep n equal to the number of refused calls in a row: Times(7, kBad) matches the seven Caught
  // calls of the stack's bad-handle case. An n of zero or less gives an empty text.
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// ---- Stacks, queues, priority queues and the general pair ----

TEST(DsBuiltinsE2E, GeneralStackQueueAndPriority) {
  // These read variables that live through the whole table. The copy case pushes onto the stack
  // that the case before it emptied, and expects handle 1 for s2 because s still holds 0; the
  // queue and priority cases build on each other in the same way. Moving a case, or creating a
  // container in between, changes the handles and contents that later cases expect. The closing
  // destroy of s, q and p comes in the last case of its kind.
  const std::string s = V("s"), q = V("q"), p = V("p");
  // With an epsilon of 0.5 a search for 1.4 finds the 1 at index 0; the tiny epsilon set next
  // makes it -1 and keeps later searches in this game from matching loosely. ds_exists(0, 2) logs
  // 0 because that list was destroyed one case earlier. On an empty priority queue the two deletes
  // give 0 while the two finds give undefined. For a, b, c, d at equal priority 5, the first
  // delete takes a from position 0, d moves into its place, and so the second delete gives d and
  // not b.
  const std::vector<Case> cases = {
      {"ds_set_precision takes the absolute value as the epsilon; its result is undefined",
       Store("l", Ds("list_create")) + Drop(Ds("list_add", {V("l"), N("1")})) +
           Show(Ds("set_precision", {N("-0.5")})) +
           Show(Ds("list_find_index", {V("l"), N("1.4")})) +
           Drop(Ds("set_precision", {N("0.00000001")})) +
           Show(Ds("list_find_index", {V("l"), N("1.4")})) + Drop(Ds("list_destroy", {V("l")})),
       "undefined\n0\n-1\n"},
      {"ds_exists: live containers of kinds 1 to 6 only, never an error",
       Store("s", Ds("stack_create")) + Store("q", Ds("queue_create")) +
           ShowAll({Ds("exists", {s, N("3")}), Ds("exists", {q, N("4")}), Ds("exists", {s, N("7")}),
                    Ds("exists", {s, N("0")}), Ds("exists", {N("-1"), N("3")}),
                    Ds("exists", {N("0"), N("1")}), Ds("exists", {N("0"), N("5")}),
                    Ds("exists", {N("0"), N("6")}), Ds("exists", {N("1"), N("3")})}) +
           Caught(Show(Ds("exists", {N("0"), N("2")}))) + Drop(Ds("stack_destroy", {s})) +
           Drop(Ds("queue_destroy", {q})),
       "1\n1\n0\n0\n0\n0\n0\n0\n0\n0\nno error\n"},
      {"stack: push several, pop and top",
       Store("s", Ds("stack_create")) + Show(s) +
           Drop(Ds("stack_push", {s, N("1"), Str("two"), N("3")})) +
           ShowAll({Ds("stack_size", {s}), Ds("stack_top", {s}), Ds("stack_pop", {s}),
                    Ds("stack_pop", {s}), Ds("stack_empty", {s}), Ds("stack_pop", {s}),
                    Ds("stack_pop", {s}), Ds("stack_top", {s}), Ds("stack_empty", {s})}),
       "0\n3\n3\n3\ntwo\n0\n1\nundefined\nundefined\n1\n"},
      {"stack: copy, clear, write and read, destroy twice",
       Drop(Ds("stack_push", {s, Str("a"), Str("b")})) + Store("s2", Ds("stack_create")) +
           Show(V("s2")) + Drop(Ds("stack_copy", {V("s2"), s})) +
           ShowAll(
               {Ds("stack_pop", {V("s2")}), Ds("stack_size", {s}), Ds("stack_size", {V("s2")})}) +
           Drop(Ds("stack_clear", {s})) + Show(Ds("stack_size", {s})) +
           Drop(Ds("stack_read", {s, Ds("stack_write", {V("s2")})})) + Show(Ds("stack_pop", {s})) +
           Caught(Drop(Ds("stack_destroy", {V("s2")}))) +
           Caught(Drop(Ds("stack_destroy", {V("s2")}))),
       "1\nb\n2\n1\n0\na\nno error\n" + kBad},
      {"stack: push without a value and bad handles report the bad-handle message",
       Caught(Drop(Ds("stack_push", {s}))) + Caught(Drop(Ds("stack_push", {N("9"), N("1")}))) +
           Caught(Drop(Ds("stack_size", {N("9")}))) + Caught(Drop(Ds("stack_copy", {s, N("9")}))) +
           Caught(Drop(Ds("stack_copy", {N("9"), s}))) + Caught(Drop(Ds("stack_pop", {N("-1")}))) +
           Caught(Drop(Ds("stack_clear", {N("1")}))) + Drop(Ds("stack_destroy", {s})),
       Times(7, kBad)},
      {"queue: enqueue several, dequeue, head and tail",
       Store("q", Ds("queue_create")) + Show(q) +
           Drop(Ds("queue_enqueue", {q, N("1"), N("2"), N("3")})) +
           ShowAll({Ds("queue_head", {q}), Ds("queue_tail", {q}), Ds("queue_size", {q}),
                    Ds("queue_dequeue", {q}), Ds("queue_dequeue", {q}), Ds("queue_empty", {q}),
                    Ds("queue_dequeue", {q}), Ds("queue_dequeue", {q}), Ds("queue_head", {q}),
                    Ds("queue_tail", {q}), Ds("queue_empty", {q})}),
       "0\n1\n3\n3\n1\n2\n0\n3\nundefined\nundefined\nundefined\n1\n"},
      {"queue: enqueue with the queue alone does nothing and reports nothing",
       Caught(Drop(Ds("queue_enqueue", {q}))) + Show(Ds("queue_size", {q})) +
           Caught(Drop(Ds("queue_enqueue", {N("9"), N("1")}))),
       "no error\n0\n" + kBad},
      {"queue: copy, clear, write and read, destroy twice",
       Drop(Ds("queue_enqueue", {q, Str("x"), Str("y")})) + Store("q2", Ds("queue_create")) +
           Show(V("q2")) + Drop(Ds("queue_copy", {V("q2"), q})) +
           ShowAll({Ds("queue_dequeue", {V("q2")}), Ds("queue_size", {q})}) +
           Drop(Ds("queue_clear", {q})) + Show(Ds("queue_size", {q})) +
           Drop(Ds("queue_read", {q, Ds("queue_write", {V("q2")})})) +
           Show(Ds("queue_dequeue", {q})) + Caught(Drop(Ds("queue_destroy", {V("q2")}))) +
           Caught(Drop(Ds("queue_destroy", {V("q2")}))) +
           Caught(Drop(Ds("queue_copy", {q, N("5")}))) + Drop(Ds("queue_destroy", {q})),
       "1\nx\n2\n0\ny\nno error\n" + kBad + kBad},
      {"priority: lowest and highest, priorities found and changed, deletes",
       Store("p", Ds("priority_create")) + Show(p) +
           Drop(Ds("priority_add", {p, Str("a"), N("5")})) +
           Drop(Ds("priority_add", {p, Str("b"), N("1")})) +
           Drop(Ds("priority_add", {p, Str("c"), N("9")})) +
           ShowAll({Ds("priority_size", {p}), Ds("priority_find_min", {p}),
                    Ds("priority_find_max", {p}), Ds("priority_find_priority", {p, Str("a")}),
                    Ds("priority_find_priority", {p, Str("zz")})}) +
           Drop(Ds("priority_change_priority", {p, Str("a"), N("10")})) +
           Show(Ds("priority_find_max", {p})) + Drop(Ds("priority_delete_value", {p, Str("c")})) +
           ShowAll({Ds("priority_size", {p}), Ds("priority_delete_min", {p}),
                    Ds("priority_delete_max", {p}), Ds("priority_empty", {p}),
                    Ds("priority_delete_max", {p}), Ds("priority_delete_min", {p}),
                    Ds("priority_find_min", {p}), Ds("priority_find_max", {p})}),
       "0\n3\nb\nc\n5\nundefined\na\n2\nb\na\n1\n0\n0\nundefined\nundefined\n"},
      {"priority: among equal priorities the lowest position goes, the last pair takes its place",
       Drop(Ds("priority_add", {p, Str("a"), N("5")})) +
           Drop(Ds("priority_add", {p, Str("b"), N("5")})) +
           Drop(Ds("priority_add", {p, Str("c"), N("5")})) +
           Drop(Ds("priority_add", {p, Str("d"), N("5")})) +
           ShowAll({Ds("priority_delete_max", {p}), Ds("priority_delete_max", {p})}) +
           Drop(Ds("priority_clear", {p})) + Show(Ds("priority_size", {p})),
       "a\nd\n0\n"},
      {"priority: copy, write and read, destroy twice, bad handles",
       Drop(Ds("priority_add", {p, Str("x"), N("1")})) +
           Drop(Ds("priority_add", {p, Str("y"), N("2")})) + Store("p2", Ds("priority_create")) +
           Show(V("p2")) + Drop(Ds("priority_copy", {V("p2"), p})) +
           ShowAll({Ds("priority_size", {V("p2")}), Ds("priority_find_max", {V("p2")})}) +
           Store("t", Ds("priority_write", {V("p2")})) + Drop(Ds("priority_clear", {V("p2")})) +
           Drop(Ds("priority_read", {V("p2"), V("t")})) +
           ShowAll({Ds("priority_size", {V("p2")}), Ds("priority_find_min", {V("p2")}),
                    Ds("priority_find_priority", {V("p2"), Str("y")}), Ds("priority_empty", {p})}) +
           Caught(Drop(Ds("priority_destroy", {V("p2")}))) +
           Caught(Drop(Ds("priority_destroy", {V("p2")}))) +
           Caught(Drop(Ds("priority_add", {N("9"), N("1"), N("1")}))) +
           Caught(Drop(Ds("priority_find_min", {N("-3")}))) + Drop(Ds("priority_destroy", {p})),
       "1\n2\ny\n2\nx\n2\n0\nno error\n" + kBad + kBad + kBad},
  };
  // A second destroy of a stack, queue or priority queue is expected to report kBad. Lists and
  // maps accept it for a slot that is merely free, so these expectations cannot be copied between
  // the tests of different kinds.
  ExpectCases("", cases);
}

// ---- Lists ----

TEST(DsBuiltinsE2E, Lists) {
  // List handles run on through the table: l is 0, l2 1, l3 2, l4 3, l5 4, l6 5 and lx 6.
  // Destroying l5 also destroys l6, which it holds marked, and frees slots 4 and 5, so l7 is
  // expected to get 4. From then on the variable l5 names l7's list, which is why the case that
  // destroys l5 a second time has to come before l7 is created.
  const std::string l = V("l");
  // Wraps the position in N but takes the list as code. A position is thus given as plain text,
  // and one outside the list, such as "-1" or "3" in a list of three, is a valid query whose
  // answer is undefined.
  auto find = [](const std::string& list, const std::string& pos) {
    return Ds("list_find_value", {list, N(pos)});
  };
  // In the first case 10, "b", 30 becomes 5, 10, "b", 30 by the insert, 5, 11, "b", 30 by the
  // replace and 11, "b", 30 by the delete; the insert at 9 lies past the end and leaves the size
  // at 3. A search for the text "30" finds the number 30 at index 2. Setting position 5 then grows
  // the list to 6, with 0 in the gap at index 4. A negative position only prints a line for
  // list_set, but is an error for set_post and set_pre, whose messages end in a newline of their
  // own, hence the blank lines.
  const std::vector<Case> cases = {
      {"add, insert, replace, delete, find",
       Store("l", Ds("list_create")) + Show(l) +
           Drop(Ds("list_add", {l, N("10"), Str("b"), N("30")})) +
           ShowAll({Ds("list_size", {l}), find(l, "1"), Ds("list_find_index", {l, N("30")}),
                    Ds("list_find_index", {l, N("99")}), Ds("list_find_index", {l, Str("30")})}) +
           Drop(Ds("list_insert", {l, N("0"), N("5")})) + Show(find(l, "0")) +
           Drop(Ds("list_replace", {l, N("1"), N("11")})) + Show(find(l, "1")) +
           Drop(Ds("list_delete", {l, N("0")})) +
           ShowAll({find(l, "0"), Ds("list_size", {l}), find(l, "3"), find(l, "-1"),
                    Ds("list_empty", {l})}) +
           Drop(Ds("list_insert", {l, N("9"), N("1")})) + Show(Ds("list_size", {l})),
       "0\n3\nb\n2\n-1\n2\n5\n11\n11\n3\nundefined\nundefined\n0\n3\n"},
      {"add with the list alone reports the bad-handle message",
       Caught(Drop(Ds("list_add", {l}))) + Show(Ds("list_size", {l})), kBad + "3\n"},
      {"set grows the list; a negative position prints a console line and stores nothing",
       Drop(Ds("list_set", {l, N("5"), Str("s")})) +
           ShowAll({Ds("list_size", {l}), find(l, "4"), find(l, "5")}) +
           Caught(Drop(Ds("list_set", {l, N("-2"), N("1")}))) + Show(Ds("list_size", {l})),
       "6\n0\ns\nLIST 0 index is negative (-2)\nno error\n6\n"},
      {"set_post gives the previous value, set_pre the stored one; negative positions are errors",
       Show(Ds("list_set_post", {l, N("0"), Str("new")})) + Show(find(l, "0")) +
           Show(Ds("list_set_pre", {l, N("1"), Str("pre")})) + Show(find(l, "1")) +
           Caught(Show(Ds("list_set_post", {l, N("-1"), N("1")}))) +
           Caught(Show(Ds("list_set_pre", {l, N("-3"), N("1")}))),
       "11\nnew\npre\npre\nDS_LIST index is negative (-1)\n\nDS_LIST index is negative (-3)\n\n"},
      {"sort both ways, shuffle keeps the elements, copy, clear",
       Store("l2", Ds("list_create")) + Show(V("l2")) +
           Drop(Ds("list_add", {V("l2"), N("3"), N("1"), N("2")})) +
           Drop(Ds("list_sort", {V("l2"), N("1")})) +
           ShowAll({find(V("l2"), "0"), find(V("l2"), "1"), find(V("l2"), "2")}) +
           Drop(Ds("list_sort", {V("l2"), N("0")})) +
           ShowAll({find(V("l2"), "0"), find(V("l2"), "1"), find(V("l2"), "2")}) +
           Store("l3", Ds("list_create")) +
           Drop(Ds("list_add", {V("l3"), N("4"), N("5"), N("1"), N("3"), N("2")})) +
           Drop(Ds("list_shuffle", {V("l3")})) + Drop(Ds("list_sort", {V("l3"), N("1")})) +
           ShowAll({find(V("l3"), "0"), find(V("l3"), "1"), find(V("l3"), "2"), find(V("l3"), "3"),
                    find(V("l3"), "4")}) +
           Store("l4", Ds("list_create")) + Show(V("l4")) +
           Drop(Ds("list_add", {V("l4"), N("7")})) + Drop(Ds("list_shuffle", {V("l4")})) +
           Show(find(V("l4"), "0")) + Drop(Ds("list_copy", {V("l4"), V("l2")})) +
           ShowAll({Ds("list_size", {V("l4")}), find(V("l4"), "0")}) +
           Drop(Ds("list_clear", {V("l2")})) +
           ShowAll({Ds("list_size", {V("l2")}), Ds("list_empty", {V("l2")})}) +
           Caught(Drop(Ds("list_copy", {V("l4"), N("99")}))),
       "1\n1\n2\n3\n3\n2\n1\n1\n2\n3\n4\n5\n3\n7\n3\n3\n0\n1\n" + kBad},
      {"marks: find without marks, is_map and is_list as bools, marks past the end",
       Store("m", Ds("map_create")) + Show(V("m")) + Store("l5", Ds("list_create")) +
           Show(V("l5")) + Drop(Ds("list_add", {V("l5"), V("m")})) +
           ShowAll({Ds("list_mark_as_map", {V("l5"), N("0")}), Ds("list_is_map", {V("l5"), N("0")}),
                    Call("typeof", {Ds("list_is_map", {V("l5"), N("0")})}),
                    Ds("list_is_list", {V("l5"), N("0")}), find(V("l5"), "0"),
                    Call("typeof", {find(V("l5"), "0")})}) +
           Caught(Show(Ds("list_mark_as_map", {V("l5"), N("5")}))) +
           ShowAll({Ds("list_is_map", {V("l5"), N("5")}), Ds("list_is_list", {V("l5"), N("5")}),
                    find(V("l5"), "5")}) +
           Store("l6", Ds("list_create")) + Show(V("l6")) +
           Drop(Ds("list_add", {V("l5"), V("l6")})) +
           ShowAll({Ds("list_mark_as_list", {V("l5"), N("1")}),
                    Ds("list_is_list", {V("l5"), N("1")}), Ds("list_is_map", {V("l5"), N("1")}),
                    Ds("list_mark_as_list", {V("l5"), N("7")})}) +
           // Values read back carry no mark into the container they are stored in next.
           Store("lx", Ds("list_create")) + Drop(Ds("list_add", {V("lx"), find(V("l5"), "0")})) +
           Drop(Ds("list_add", {V("lx"), Ds("list_mark_as_list", {V("l5"), N("1")})})) +
           ShowAll({Ds("list_is_map", {V("lx"), N("0")}), Ds("list_is_list", {V("lx"), N("1")})}),
       "0\n4\n0\n1\nbool\n0\n0\nnumber\n-1\nno "
       "error\nundefined\nundefined\nundefined\n5\n5\n1\n0\n-1\n0\n0\n"},
      {"destroying a list destroys the containers its marked items name",
       Drop(Ds("list_destroy", {V("l5")})) +
           ShowAll({Ds("exists", {V("m"), N("1")}), Ds("exists", {V("l6"), N("2")}),
                    Ds("exists", {V("l5"), N("2")}), Ds("exists", {V("l4"), N("2")})}),
       "0\n0\n0\n1\n"},
      {"destroy accepts a free slot and refuses an index outside the table; other calls refuse "
       "both",
       Caught(Drop(Ds("list_destroy", {V("l5")}))) + Caught(Drop(Ds("list_destroy", {N("99")}))) +
           Caught(Drop(Ds("list_destroy", {N("-1")}))) + Caught(Drop(Ds("list_clear", {V("l5")}))) +
           Caught(Drop(Ds("list_size", {V("l5")}))) +
           Caught(Drop(Ds("list_find_value", {N("99"), N("0")}))),
       "no error\n" + Times(5, kBad)},
      {"the text form: exact texts, a round trip, and a read without a text",
       Store("l7", Ds("list_create")) + Show(V("l7")) + Show(Ds("list_write", {V("l7")})) +
           Drop(Ds("list_add", {V("l7"), N("1")})) + Show(Ds("list_write", {V("l7")})) +
           Drop(Ds("list_add", {V("l7"), Str("x")})) + Store("l8", Ds("list_create")) +
           Drop(Ds("list_read", {V("l8"), Ds("list_write", {V("l7")})})) +
           ShowAll({Ds("list_size", {V("l8")}), find(V("l8"), "0"), find(V("l8"), "1")}) +
           Caught(Drop(Ds("list_read", {V("l8")}))) + Show(Ds("list_size", {V("l8")})),
       "4\n2F01000000000000\n2F0100000100000000000000000000000000F03F\n2\n1\nx\nno error\n2\n"},
  };
  // Shuffling has no fixed outcome, so that case sorts the shuffled list again and compares 1 to
  // 5, which shows that no element was lost or doubled. The list of one element can be read
  // directly after its shuffle.
  ExpectCases("", cases);
}

// ---- Maps ----

TEST(DsBuiltinsE2E, Maps) {
  // Map handles run on from case to case: m is 0, m2 1, e 2, m3 3 and m4 4, next to the lists la
  // to ld at 0 to 3. The plain numbers in the table rely on this: I64(3) names ld in the list
  // cases and m3 in the add_map case. Creating another list or map earlier would make them name a
  // different container or none at all.
  const std::string m = V("m"), m2 = V("m2");
  // The key is taken as code and not wrapped in N as a list position is, because maps are searched
  // here by strings as well as by reals: find(m, Str("a")) and find(m, N("1")).
  auto find = [](const std::string& map, const std::string& key) {
    return Ds("map_find_value", {map, key});
  };
  // The code and the expected lines of one case, grown side by side in the loop below. Both have
  // to gain the same rounds in the same order, since the case compares the joined log as a whole.
  std::string bucketCounts;
  std::string bucketExpected;
  // The counts are texts because N takes text. They cover zero, a negative count, a huge one, one
  // that is no power of two, and 1, where all three keys have to share a bucket and can be told
  // apart only by comparing the keys themselves.
  for (const char* n : {"0", "-5", "1000000000000", "3", "1"}) {
    // The variable mm is used again in every round, so the round ends by destroying its map;
    // without that the maps would stay alive and shift the handles that later cases get. The keys
    // mix strings and a real so that both kinds are looked up at each bucket count.
    bucketCounts += Store("mm", Ds("map_create", {N(n)})) +
                    Drop(Ds("map_add", {V("mm"), Str("p"), N("1")})) +
                    Drop(Ds("map_add", {V("mm"), N("2"), N("2")})) +
                    Drop(Ds("map_add", {V("mm"), Str("q"), N("3")})) +
                    ShowAll({Ds("map_size", {V("mm")}), find(V("mm"), Str("p")),
                             find(V("mm"), N("2")), find(V("mm"), Str("q"))}) +
                    Drop(Ds("map_destroy", {V("mm")}));
    // The size first, then the values of "p", 2 and "q", in the order in which the round logs
    // them.
    bucketExpected += "3\n1\n2\n3\n";
  }
  // The set family differs in its results: with "c" at 7, set_pre to 8 gives the new 8, set_post
  // to 9 gives the previous 8, and set_post on the missing "d" gives the stored 4. In m2 "abc" is
  // added first, yet 1 comes first in the iteration, since the order follows the buckets. When m2
  // is cleared, "L" still names la because the second add_list was refused with 0, "I" names ld,
  // and "M" names m4 after its replace; these three go, while lb and lc, which m2 never held, stay
  // alive.
  const std::vector<Case> cases = {
      {"add keeps an existing key, replace adds a missing one, the set family",
       Store("m", Ds("map_create")) + Show(m) +
           ShowAll({Ds("map_add", {m, Str("a"), N("1")}), Ds("map_add", {m, Str("a"), N("2")}),
                    find(m, Str("a")), Ds("map_replace", {m, Str("b"), N("5")}), find(m, Str("b")),
                    Ds("map_replace", {m, Str("b"), N("6")}), find(m, Str("b")),
                    Ds("map_set", {m, Str("c"), N("7")}), find(m, Str("c")),
                    Ds("map_set_pre", {m, Str("c"), N("8")}),
                    Ds("map_set_post", {m, Str("c"), N("9")}), find(m, Str("c")),
                    Ds("map_set_post", {m, Str("d"), N("4")}), Ds("map_size", {m}),
                    Ds("map_empty", {m}), Ds("map_exists", {m, Str("d")}),
                    Ds("map_exists", {m, Str("zz")})}) +
           Drop(Ds("map_delete", {m, Str("d")})) +
           ShowAll({Ds("map_exists", {m, Str("d")}), find(m, Str("zz")), Ds("map_size", {m})}),
       "0\n1\n0\n1\n0\n5\n1\n6\nundefined\n7\n8\n8\n9\n4\n4\n0\n1\n0\n0\nundefined\n3\n"},
      {"iteration order (1.0 hashes to bucket 22, abc to 61) and find next and previous",
       Store("m2", Ds("map_create")) + Show(m2) + Drop(Ds("map_add", {m2, Str("abc"), N("1")})) +
           Drop(Ds("map_add", {m2, N("1"), N("2")})) +
           ShowAll({Ds("map_find_first", {m2}), Ds("map_find_next", {m2, N("1")}),
                    Ds("map_find_next", {m2, Str("abc")}), Ds("map_find_last", {m2}),
                    Ds("map_find_previous", {m2, Str("abc")}),
                    Ds("map_find_previous", {m2, N("1")}),
                    Ds("map_find_next", {m2, Str("absent")})}) +
           Store("e", Ds("map_create")) + Show(V("e")) +
           ShowAll({Ds("map_find_first", {V("e")}), Ds("map_find_last", {V("e")}),
                    Ds("map_empty", {V("e")})}),
       "1\n1\nabc\nundefined\nabc\n1\nundefined\nundefined\n2\nundefined\nundefined\n1\n"},
      {"add_list takes only a plain real naming a live list; find returns it without the mark",
       Store("la", Ds("list_create")) + Store("lb", Ds("list_create")) +
           Store("lc", Ds("list_create")) + Store("ld", Ds("list_create")) + Show(V("ld")) +
           ShowAll({Ds("map_add_list", {m2, Str("L"), V("la")}), Ds("map_is_list", {m2, Str("L")}),
                    Call("typeof", {Ds("map_is_list", {m2, Str("L")})}),
                    Ds("map_is_map", {m2, Str("L")}), find(m2, Str("L")),
                    Call("typeof", {find(m2, Str("L"))}), Ds("map_is_map", {m2, Str("absent")}),
                    Ds("map_is_list", {m2, Str("absent")}),
                    Ds("map_add_list", {m2, Str("L"), V("lb")})}) +
           Caught(Show(Ds("map_add_list", {m2, Str("I"), I64(3)}))) +
           Show(Ds("map_exists", {m2, Str("I")})) +
           Caught(Show(Ds("map_add_list", {m2, Str("D"), N("99")}))),
       "3\n1\n1\nbool\n0\n0\nnumber\nundefined\nundefined\n0\nInvalid list index for value\n0\n"
       "Invalid list index for value\n"},
      {"replace_list reads the index as an integer and keeps the value's kind",
       Caught(Show(Ds("map_replace_list", {m2, Str("I"), I64(3)}))) +
           ShowAll({find(m2, Str("I")), Call("typeof", {find(m2, Str("I"))}),
                    Ds("map_is_list", {m2, Str("I")})}) +
           Caught(Show(Ds("map_replace_list", {m2, Str("I"), N("99")}))) +
           Show(find(m2, Str("I"))) + Drop(Ds("map_set", {m, Str("copy"), find(m2, Str("I"))})) +
           Drop(Ds("map_set", {m, Str("first"), Ds("map_find_first", {m2})})) +
           ShowAll({Ds("map_is_list", {m, Str("copy")}), Ds("map_is_list", {m, Str("first")})}) +
           Drop(Ds("map_delete", {m, Str("copy")})) + Drop(Ds("map_delete", {m, Str("first")})),
       "0\nno error\n3\nint64\n1\nInvalid list index for value\n3\n0\n0\n"},
      {"add_map and replace_map: live maps only, and never the target map itself",
       Store("m3", Ds("map_create")) + Show(V("m3")) +
           ShowAll({Ds("map_add_map", {m2, Str("M"), V("m3")}), Ds("map_is_map", {m2, Str("M")}),
                    Ds("map_is_list", {m2, Str("M")})}) +
           Caught(Show(Ds("map_add_map", {m2, Str("M2"), N("77")}))) +
           Caught(Show(Ds("map_add_map", {m2, Str("M3"), I64(3)}))) +
           Caught(Show(Ds("map_replace_map", {m2, Str("M"), m2}))) + Show(find(m2, Str("M"))) +
           Caught(Show(Ds("map_replace_map", {m2, Str("X"), N("55")}))) +
           Show(Ds("map_exists", {m2, Str("X")})) + Store("m4", Ds("map_create")) +
           Caught(Show(Ds("map_replace_map", {m2, Str("M"), V("m4")}))) +
           ShowAll({find(m2, Str("M")), Ds("map_is_map", {m2, Str("M")})}),
       "3\n1\n1\n0\nInvalid map index for value\nInvalid map index for value\n"
       "Unable to use same map for replace\n3\nInvalid map index for value\n0\n1\nno "
       "error\n4\n1\n"},
      {"clear destroys the containers that marked values name, and only those",
       Drop(Ds("map_clear", {m2})) +
           ShowAll({Ds("map_size", {m2}), Ds("exists", {V("la"), N("2")}),
                    Ds("exists", {V("ld"), N("2")}), Ds("exists", {V("m4"), N("1")}),
                    Ds("exists", {V("lb"), N("2")}), Ds("exists", {V("lc"), N("2")}),
                    Ds("exists", {m2, N("1")})}),
       "0\n0\n0\n0\n1\n1\n1\n"},
      {"keys and values to an array, appended to a given array in place",
       Show(Ds("map_keys_to_array", {V("e")})) + Store("a", Call("array_create", {N("2")})) +
           Show(Ds("map_keys_to_array", {V("e"), V("a")})) +
           Store("m5", Ds("map_create", {N("1")})) +
           Drop(Ds("map_add", {V("m5"), Str("x"), N("10")})) +
           Drop(Ds("map_add", {V("m5"), Str("y"), N("20")})) +
           Drop(Ds("map_add", {V("m5"), Str("z"), N("30")})) +
           Show(Ds("map_keys_to_array", {V("m5"), V("a")})) + Show(V("a")) +
           ShowAll({Ds("map_keys_to_array", {V("m5")}), Ds("map_values_to_array", {V("m5")})}) +
           Caught(Show(Ds("map_keys_to_array", {V("m5"), N("4")}))) +
           Caught(Show(Ds("map_values_to_array", {V("m5"), Str("s")}))) +
           Store("m6", Ds("map_create", {N("1")})) +
           Drop(Ds("map_add_list", {V("m6"), Str("k"), V("lb")})) +
           Drop(Ds("map_add", {V("m6"), Str("j"), Str("t")})) +
           Show(Ds("map_values_to_array", {V("m6")})),
       "undefined\n[ 0,0 ]\n[ 0,0,\"x\",\"y\",\"z\" ]\n[ 0,0,\"x\",\"y\",\"z\" ]\n[ "
       "\"x\",\"y\",\"z\" ]\n"
       "[ 10,20,30 ]\nexpected array got number\n\nexpected array got string\n\n[ 1,\"t\" ]\n"},
      {"a bucket count of zero, below zero, huge or not a power of two still makes a working map",
       bucketCounts, bucketExpected},
      {"copy, destroy of a free slot, bad handles",
       Drop(Ds("map_copy", {V("e"), V("m5")})) + Show(Ds("map_size", {V("e")})) +
           Caught(Drop(Ds("map_copy", {V("e"), N("99")}))) +
           Caught(Drop(Ds("map_destroy", {V("e")}))) + Caught(Drop(Ds("map_destroy", {V("e")}))) +
           Caught(Drop(Ds("map_destroy", {N("99")}))) + Caught(Drop(Ds("map_size", {V("e")}))) +
           Caught(Drop(Ds("map_find_value", {N("-1"), Str("a")}))) +
           Caught(Drop(Ds("map_keys_to_array", {N("99")}))),
       "3\n" + kBad + "no error\nno error\n" + Times(4, kBad)},
      {"the secure files save and load; the buffer forms need a live buffer",
       Caught(Show(Ds("map_secure_save", {m, Str("f")}))) +
           Caught(Show(Ds("map_secure_load", {Str("f")}) + N("0") + "set.v.v ge\nconv.b.v\n")) +
           Caught(Drop(Ds("map_secure_save_buffer", {m, N("0")}))) +
           Caught(Drop(Ds("map_secure_load_buffer", {N("0")}))),
       "0\nno error\n1\nno error\nIllegal Buffer Index 0\nno error\n"},
  };
  // The array cases create m5 and m6 with a bucket count of 1, so the order of keys and values is
  // the order of insertion and can be written down: x, y, z and 10, 20, 30. The array a starts as
  // two zeros, stays so after the empty map e is appended, and then becomes 0, 0, x, y, z; showing
  // the variable a afterwards proves that the given array itself was extended and not a copy.
  ExpectCases("", cases);
}

// ---- Grids ----

TEST(DsBuiltinsE2E, Grids) {
  // The grid g is changed by the first three cases and later resized, so its contents carry over:
  // the "b" left in cell (0, 0) becomes "bc" by adding a text, and the 5 in (1, 1) becomes 7 and
  // then 21. The console lines also name the grid by its handle, so g has to stay grid 0.
  const std::string g = V("g"), g2 = V("g2");
  // The coordinates are given as text and may lie outside the grid on purpose. Such a read gives
  // two log lines: for get(g, "-1", "0") first the console line with the cell and the size [3,2],
  // then undefined as the result.
  auto get = [](const std::string& grid, const std::string& x, const std::string& y) {
    return Ds("grid_get", {grid, N(x), N(y)});
  };
  // For calls whose arguments after the grid are all plain reals: two corners for a rectangle, or
  // centre and radius for a disk. Calls that pass a string or a second grid go through Ds
  // directly, because N would turn such an argument into a real.
  auto region = [](const std::string& name, const std::string& grid,
                   std::vector<std::string> rest) {
    // The grid is already code and goes in first, unwrapped; the loop then appends the numbers in
    // the order given.
    std::vector<std::string> args = {grid};
    for (const std::string& r : rest) args.push_back(N(r));
    return Ds(name, args);
  };
  // In the regions case all six cells become 2 after the set and the add, and multiplying (0,1) to
  // (0,0) by 4, corners reversed, makes both cells of column 0 an 8: sum 8 + 8 + 4 * 2 = 24, mean
  // 4. The region from (-3,-3) to (0,0) is cut to the grid and sums to 8. The radius-1 disk covers
  // five cells: 1 each gives 5, adding 1 gives 10, and tripling the centre to 6 gives 14, with a
  // mean of 14 / 5 = 2.80.
  const std::vector<Case> cases = {
      {"size, get and set, out-of-bounds cells print a console line",
       Store("g", Ds("grid_create", {N("3"), N("2")})) + Show(g) +
           ShowAll({Ds("grid_width", {g}), Ds("grid_height", {g}), get(g, "2", "1"),
                    Ds("grid_set", {g, N("1"), N("1"), N("5")}), get(g, "1", "1"),
                    get(g, "-1", "0")}) +
           Drop(Ds("grid_set", {g, N("3"), N("0"), N("1")})) +
           ShowAll({Ds("grid_set_pre", {g, N("0"), N("0"), Str("a")}),
                    Ds("grid_set_post", {g, N("0"), N("0"), Str("b")}), get(g, "0", "0"),
                    Ds("grid_set_pre", {g, N("0"), N("2"), N("1")}),
                    Ds("grid_set_post", {g, N("9"), N("9"), N("1")})}),
       "0\n3\n2\n0\nundefined\n5\nGrid 0, index out of bounds writing [-1,0] - size is "
       "[3,2]\nundefined\n"
       "Grid 0, index out of bounds writing [3,0] - size is [3,2]\na\na\nb\n"
       "Grid 0, index out of bounds writing [0,2] - size is [3,2]\nundefined\n"
       "Grid 0, index out of bounds writing [9,9] - size is [3,2]\nundefined\n"},
      {"cell arithmetic: add and multiply numbers, join texts",
       Drop(Ds("grid_add", {g, N("1"), N("1"), N("2")})) + Show(get(g, "1", "1")) +
           Drop(Ds("grid_multiply", {g, N("1"), N("1"), N("3")})) + Show(get(g, "1", "1")) +
           Drop(Ds("grid_add", {g, N("0"), N("0"), Str("c")})) + Show(get(g, "0", "0")) +
           Drop(Ds("grid_add", {g, N("5"), N("0"), N("1")})),
       "7\n21\nbc\nGrid 0, index out of bounds writing [5,0] - size is [3,2]\n"},
      {"regions: set, add, multiply, then sum, max, min, mean and searches",
       Drop(Ds("grid_clear", {g, N("1")})) + Show(region("grid_get_sum", g, {"0", "0", "2", "1"})) +
           Drop(Ds("grid_set_region", {g, N("0"), N("0"), N("1"), N("1"), N("2")})) +
           Drop(Ds("grid_add_region", {g, N("2"), N("0"), N("2"), N("1"), N("1")})) +
           Drop(Ds("grid_multiply_region", {g, N("0"), N("1"), N("0"), N("0"), N("4")})) +
           ShowAll({region("grid_get_sum", g, {"0", "0", "2", "1"}),
                    region("grid_get_max", g, {"0", "0", "2", "1"}),
                    region("grid_get_min", g, {"0", "0", "2", "1"}),
                    region("grid_get_mean", g, {"0", "0", "2", "1"}),
                    region("grid_get_sum", g, {"-3", "-3", "0", "0"}),
                    Ds("grid_value_exists", {g, N("0"), N("0"), N("2"), N("1"), N("8")}),
                    Ds("grid_value_x", {g, N("0"), N("0"), N("2"), N("1"), N("2")}),
                    Ds("grid_value_y", {g, N("0"), N("0"), N("2"), N("1"), N("2")}),
                    Ds("grid_value_exists", {g, N("0"), N("0"), N("2"), N("1"), N("99")}),
                    Ds("grid_value_x", {g, N("0"), N("0"), N("2"), N("1"), N("99")}),
                    Ds("grid_value_y", {g, N("0"), N("0"), N("2"), N("1"), N("99")})}),
       "6\n24\n8\n2\n4\n8\n1\n1\n0\n0\n-1\n-1\n"},
      {"disks: a radius-1 disk is a plus sign; disk statistics and searches",
       Store("g2", Ds("grid_create", {N("5"), N("5")})) + Show(g2) +
           Drop(Ds("grid_set_disk", {g2, N("2"), N("2"), N("1"), N("1")})) +
           Show(region("grid_get_sum", g2, {"0", "0", "4", "4"})) +
           Drop(Ds("grid_add_disk", {g2, N("2"), N("2"), N("1"), N("1")})) +
           Drop(Ds("grid_multiply_disk", {g2, N("2"), N("2"), N("0"), N("3")})) +
           ShowAll({region("grid_get_sum", g2, {"0", "0", "4", "4"}),
                    region("grid_get_disk_sum", g2, {"2", "2", "1"}),
                    region("grid_get_disk_max", g2, {"2", "2", "1"}),
                    region("grid_get_disk_min", g2, {"2", "2", "1"}),
                    region("grid_get_disk_mean", g2, {"2", "2", "1"}),
                    Ds("grid_value_disk_exists", {g2, N("2"), N("2"), N("1"), N("6")}),
                    Ds("grid_value_disk_x", {g2, N("2"), N("2"), N("1"), N("2")}),
                    Ds("grid_value_disk_y", {g2, N("2"), N("2"), N("1"), N("2")}),
                    Ds("grid_value_disk_exists", {g2, N("0"), N("0"), N("1"), N("6")}),
                    Ds("grid_value_disk_x", {g2, N("0"), N("0"), N("1"), N("6")})}),
       "1\n5\n14\n14\n6\n2\n2.80\n1\n1\n2\n0\n-1\n"},
      {"grid regions: an overlapping copy within one grid, add and multiply from another",
       Store("g3", Ds("grid_create", {N("5"), N("1")})) + Show(V("g3")) +
           Drop(Ds("grid_set", {V("g3"), N("1"), N("0"), N("1")})) +
           Drop(Ds("grid_set", {V("g3"), N("2"), N("0"), N("2")})) +
           Drop(Ds("grid_set", {V("g3"), N("3"), N("0"), N("3")})) +
           Drop(Ds("grid_set", {V("g3"), N("4"), N("0"), N("4")})) +
           Drop(Ds("grid_set_grid_region",
                   {V("g3"), V("g3"), N("0"), N("0"), N("3"), N("0"), N("1"), N("0")})) +
           ShowAll({get(V("g3"), "0", "0"), get(V("g3"), "1", "0"), get(V("g3"), "2", "0"),
                    get(V("g3"), "3", "0"), get(V("g3"), "4", "0")}) +
           Store("g4", Ds("grid_create", {N("2"), N("1")})) +
           Drop(Ds("grid_clear", {V("g4"), N("1")})) +
           Drop(Ds("grid_add_grid_region",
                   {V("g4"), V("g3"), N("3"), N("0"), N("4"), N("0"), N("0"), N("0")})) +
           ShowAll({get(V("g4"), "0", "0"), get(V("g4"), "1", "0")}) +
           Drop(Ds("grid_multiply_grid_region",
                   {V("g4"), V("g3"), N("3"), N("0"), N("4"), N("0"), N("0"), N("0")})) +
           ShowAll({get(V("g4"), "0", "0"), get(V("g4"), "1", "0")}) +
           Caught(Drop(Ds("grid_set_grid_region",
                          {V("g4"), N("99"), N("0"), N("0"), N("1"), N("1"), N("0"), N("0")}))) +
           Caught(Drop(Ds("grid_add_grid_region",
                          {N("99"), V("g4"), N("0"), N("0"), N("1"), N("1"), N("0"), N("0")}))),
       "2\n0\n0\n1\n2\n3\n3\n4\n6\n12\n" + kBad + kBad},
      {"sort rows by a column both ways; shuffle of one cell; resize; copy",
       Store("g5", Ds("grid_create", {N("2"), N("3")})) +
           Drop(Ds("grid_set", {V("g5"), N("0"), N("0"), N("1")})) +
           Drop(Ds("grid_set", {V("g5"), N("1"), N("0"), N("9")})) +
           Drop(Ds("grid_set", {V("g5"), N("0"), N("1"), N("2")})) +
           Drop(Ds("grid_set", {V("g5"), N("1"), N("1"), N("3")})) +
           Drop(Ds("grid_set", {V("g5"), N("0"), N("2"), N("3")})) +
           Drop(Ds("grid_set", {V("g5"), N("1"), N("2"), N("5")})) +
           Drop(Ds("grid_sort", {V("g5"), N("1"), N("0")})) +
           ShowAll({get(V("g5"), "0", "0"), get(V("g5"), "0", "1"), get(V("g5"), "0", "2"),
                    get(V("g5"), "1", "1")}) +
           Drop(Ds("grid_sort", {V("g5"), N("0"), N("1")})) +
           ShowAll({get(V("g5"), "0", "0"), get(V("g5"), "0", "1"), get(V("g5"), "0", "2"),
                    get(V("g5"), "1", "1")}) +
           Store("g6", Ds("grid_create", {N("1"), N("1")})) +
           Drop(Ds("grid_set", {V("g6"), N("0"), N("0"), N("7")})) +
           Drop(Ds("grid_shuffle", {V("g6")})) + Show(get(V("g6"), "0", "0")) +
           Drop(Ds("grid_resize", {g, N("4"), N("1")})) +
           ShowAll({Ds("grid_width", {g}), Ds("grid_height", {g}), get(g, "0", "0"),
                    get(g, "3", "0")}) +
           Drop(Ds("grid_copy", {V("g6"), g})) +
           ShowAll({Ds("grid_width", {V("g6")}), get(V("g6"), "0", "0")}),
       "1\n3\n2\n5\n1\n2\n3\n3\n7\n4\n1\n8\n0\n4\n8\n"},
      {"bad handles: width reports, destroy refuses a free slot",
       Caught(Drop(Ds("grid_width", {N("99")}))) + Caught(Drop(Ds("grid_height", {N("-1")}))) +
           Caught(Drop(Ds("grid_get", {N("99"), N("0"), N("0")}))) +
           Caught(Drop(Ds("grid_set", {N("99"), N("0"), N("0"), N("0")}))) +
           Caught(Drop(Ds("grid_copy", {V("g6"), N("99")}))) +
           Caught(Drop(Ds("grid_destroy", {V("g6")}))) +
           Caught(Drop(Ds("grid_destroy", {V("g6")}))),
       Times(5, kBad) + "no error\n" + kBad},
      {"the text form round-trips through write and read",
       Store("g7", Ds("grid_create", {N("1"), N("1")})) +
           Drop(Ds("grid_read", {V("g7"), Ds("grid_write", {V("g5")})})) +
           ShowAll({Ds("grid_width", {V("g7")}), Ds("grid_height", {V("g7")}),
                    get(V("g7"), "0", "2"), get(V("g7"), "1", "2")}),
       "2\n3\n3\n5\n"},
  };
  // The overlapping copy moves 0, 1, 2, 3 one cell to the right within g3 and has to leave 0, 0,
  // 1, 2, 3; copying cell by cell from the left in place would spread the first 0 instead. In the
  // sort case the rows (1,9), (2,3), (3,5) are ordered whole: descending by column 1 gives 1, 3, 2
  // in column 0, and ascending by column 0 gives 1, 2, 3 again.
  ExpectCases("", cases);
}

// ---- Handles and nested destroys ----

TEST(DsBuiltinsE2E, HandlesAndNestedDestroys) {
  std::string moreStacks;
  // Fifteen, because the first case leaves one live stack in slot 0. Together they fill slots 0 to
  // 15, so the next stack is the 17th and gets 16; destroying 5 then makes 5 the lowest free slot
  // for the one after. A change to the stacks of the first case has to be matched here.
  for (int i = 0; i < 15; ++i) moreStacks += Drop(Ds("stack_create"));
  // The first case leaves lists 0 and 1 and maps 0 and 1 alive, so in the nested case A is map 2,
  // L is list 2 and B is map 3. A holds L, L holds B and B holds A, a ring that a destroy has to
  // leave without looping. Afterwards the slots 2, 2 and 3 are handed out again in order, and all
  // three new containers exist at once. They stay alive, so X is map 4. Its clear meets its own
  // handle as a marked value and must empty the map without destroying it.
  const std::vector<Case> cases = {
      {"handles come from the lowest free slot of their own kind",
       Store("l0", Ds("list_create")) + Store("l1", Ds("list_create")) +
           Store("m0", Ds("map_create")) + Store("s0", Ds("stack_create")) +
           Store("g0", Ds("grid_create", {N("1"), N("1")})) + Store("q0", Ds("queue_create")) +
           Store("p0", Ds("priority_create")) +
           ShowAll({V("l0"), V("l1"), V("m0"), V("s0"), V("g0"), V("q0"), V("p0")}) +
           Drop(Ds("list_destroy", {V("l0")})) + ShowAll({Ds("list_create"), Ds("map_create")}) +
           Drop(Ds("stack_destroy", {V("s0")})) +
           ShowAll({Ds("queue_create"), Ds("stack_create")}) + Drop(Ds("grid_destroy", {V("g0")})) +
           Show(Ds("grid_create", {N("2"), N("2")})) + Drop(Ds("priority_destroy", {V("p0")})) +
           Show(Ds("priority_create")),
       "0\n1\n0\n0\n0\n0\n0\n0\n1\n1\n0\n0\n0\n"},
      {"a full table grows: the 17th stack is 16, and a freed slot below is taken first",
       moreStacks + Show(Ds("stack_create")) + Drop(Ds("stack_destroy", {N("5")})) +
           Show(Ds("stack_create")),
       "16\n5\n"},
      {"destroying a map that holds a marked list holding a marked map (which holds the first) "
       "frees each once",
       Store("A", Ds("map_create")) + Store("L", Ds("list_create")) + Store("B", Ds("map_create")) +
           ShowAll({V("A"), V("L"), V("B")}) +
           Drop(Ds("map_add_list", {V("A"), Str("L"), V("L")})) +
           Drop(Ds("list_add", {V("L"), V("B")})) + Drop(Ds("list_mark_as_map", {V("L"), N("0")})) +
           Drop(Ds("map_add_map", {V("B"), Str("A"), V("A")})) + Drop(Ds("map_destroy", {V("A")})) +
           ShowAll({Ds("exists", {V("A"), N("1")}), Ds("exists", {V("L"), N("2")}),
                    Ds("exists", {V("B"), N("1")})}) +
           Caught(Drop(Ds("map_destroy", {V("A")}))) + Caught(Drop(Ds("list_destroy", {V("L")}))) +
           Caught(Drop(Ds("map_destroy", {V("B")}))) +
           ShowAll({Ds("map_create"), Ds("list_create"), Ds("map_create"),
                    Ds("exists", {N("2"), N("1")}), Ds("exists", {N("3"), N("1")}),
                    Ds("exists", {N("2"), N("2")})}),
       "2\n2\n3\n0\n0\n0\nno error\nno error\nno error\n2\n2\n3\n1\n1\n1\n"},
      {"a map holding itself survives its own clear and goes with its destroy",
       Store("X", Ds("map_create")) + Show(V("X")) +
           Show(Ds("map_add_map", {V("X"), Str("self"), V("X")})) +
           Drop(Ds("map_clear", {V("X")})) +
           ShowAll({Ds("exists", {V("X"), N("1")}), Ds("map_size", {V("X")})}) +
           Drop(Ds("map_add_map", {V("X"), Str("self"), V("X")})) +
           Drop(Ds("map_destroy", {V("X")})) + Show(Ds("exists", {V("X"), N("1")})),
       "4\n1\n1\n0\n0\n"},
  };
  // Destroying A, L and B again by hand is expected to give no error, since maps and lists accept
  // a slot that is free. It has to happen before the new creates, which reuse those same handles
  // and would otherwise be destroyed by it.
  ExpectCases("", cases);
}

// ---- The collector sees what containers hold ----

// Code that runs 'body' only in the step whose count (self.n) is 'n'.
std::string AtStep(int n, const std::string& body) {
  // The step number makes the label unique within the script, so two blocks in one script need
  // different numbers.
  const std::string skip = "not_step" + std::to_string(n);
  // Jumps over the body unless self.n equals the number. As the count goes up by one per step, the
  // body runs once; a test for "at least" would repeat it in every later step. The caller has to
  // raise self.n ahead of these blocks.
  return Var("n") + "push.i " + std::to_string(n) + "\nset.i.v eq\nbf " + skip + "\n" + body +
         skip + ":\n";
}

// A new struct stored in 't' and a weak reference to it in 'weak'.
std::string NewWatched(const std::string& weak) {
  // The variable t is an ordinary reference and keeps the struct alive until it is overwritten.
  // The next NewWatched does that for the previous struct, so a struct meant to survive has to be
  // put into its container in between. The last one needs t cleared by hand.
  return Store("t", NewStruct()) + Store(weak, Call("weak_ref_create", {V("t")}));
}

// Weak references watch five structs without keeping them alive: one held by a list, one by a map,
// one by a grid, one by nothing, and one by a list that was destroyed. A collection is asked for
// in the create code and looked at in step 2, where the three live containers then let go and a
// second one is asked for, looked at in step 4. The test needs several steps, so it drives RunGame
// itself instead of using a table of cases.
TEST(DsBuiltinsE2E, StructsHeldOnlyByContainersSurviveCollections) {
  // Asks through the weak reference, so the question adds no lasting reference to the struct that
  // could change the answer at the next collection.
  auto alive = [](const std::string& weak) { return Call("weak_ref_alive", {V(weak)}); };
  // The order decides who holds what. Each of wl, wm and wg is followed at once by the call that
  // stores t in its container. Nothing follows wd, so its struct loses its last reference when the
  // next NewWatched overwrites t. The struct of wc goes into l2, which is then destroyed. Setting
  // t to 0 before gc_collect is needed because t would otherwise still hold that last struct and
  // wc would stay alive for a reason unrelated to the list.
  const std::string create =
      Store("n", N("0")) + Log("begin") + Store("l", Ds("list_create")) +
      Store("m", Ds("map_create")) + Store("g", Ds("grid_create", {N("1"), N("1")})) +
      Store("l2", Ds("list_create")) + NewWatched("wl") + Drop(Ds("list_add", {V("l"), V("t")})) +
      NewWatched("wm") + Drop(Ds("map_set", {V("m"), Str("k"), V("t")})) + NewWatched("wg") +
      Drop(Ds("grid_set", {V("g"), N("0"), N("0"), V("t")})) + NewWatched("wd") + NewWatched("wc") +
      Drop(Ds("list_add", {V("l2"), V("t")})) + Drop(Ds("list_destroy", {V("l2")})) +
      Store("t", N("0")) + Drop(Call("gc_collect")) + "exit.i\n";
  // The count is raised first, so the first step is number 1. Step 2 reads the weak references
  // before anything is released and also checks that the containers still hand out structs. Then
  // each container lets go in its own way: the list is cleared, the map key deleted, and the grid
  // cell overwritten with 0. If the release came before the reads, the survival check would prove
  // nothing. Step 4 logs the outcome and ends the game.
  const std::string step =
      Var("n") + N("1") + "add.v.v\npop.v.v self.n\n" +
      AtStep(2, Log("# held by a list, a map and a grid; dropped; held by a destroyed list") +
                    ShowAll({alive("wl"), alive("wm"), alive("wg"), alive("wd"), alive("wc")}) +
                    ShowAll({Call("is_struct", {Ds("list_find_value", {V("l"), N("0")})}),
                             Call("is_struct", {Ds("map_find_value", {V("m"), Str("k")})}),
                             Call("is_struct", {Ds("grid_get", {V("g"), N("0"), N("0")})})}) +
                    Drop(Ds("list_clear", {V("l")})) + Drop(Ds("map_delete", {V("m"), Str("k")})) +
                    Drop(Ds("grid_set", {V("g"), N("0"), N("0"), N("0")})) +
                    Drop(Call("gc_collect"))) +
      AtStep(4, Log("# once the containers let go") +
                    ShowAll({alive("wl"), alive("wm"), alive("wg")}) + Log("end") + GameEnd()) +
      "exit.i\n";
  // The create code runs once and sets n to 0; the step code then runs in every step and counts
  // from there.
  const test::GameRunResult r = RunGame({create, step, {}});
  // Stops the test here, because a run that never reached GameEnd has no complete log to compare
  // and would only add failures that follow from the first.
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // The first group reads 1, 1, 1 for the structs held by the list, map and grid, then 0 for the
  // dropped one and 0 for the one in the destroyed list, followed by three is_struct answers of 1.
  // The second group has to be all 0: a 1 there would mean that a container kept a reference after
  // its clear, delete or overwrite. The "begin" and "end" lines are not part of the compared text.
  EXPECT_EQ(Logged(r),
            "# held by a list, a map and a grid; dropped; held by a destroyed "
            "list\n1\n1\n1\n0\n0\n1\n1\n1\n"
            "# once the containers let go\n0\n0\n0\n")
      << Describe(r);
}

// ---- The text form and the legacy flag ----

// One legacy value record (kind, real, text) for 5.0 and "hi": read in the current layout the
// same bytes give the real 5.
const std::string kLegacyRecord =
    "00000000"
    "0000000000001440"
    "02000000"
    "6869";

TEST(DsBuiltinsE2E, TextFormAndTheLegacyFlag) {
  // The stack's own header followed by the shared record. The adjacent literals are joined by the
  // compiler before the + is applied, so the whole is one literal plus a std::string. The same
  // text is read with and without the flag, and the popped value tells which layout was used: "hi"
  // for the legacy one, 5 for the current one.
  const std::string stackText =
      "67000000"
      "01000000" +
      kLegacyRecord;
  // The queue's header is longer than the stack's, four groups of eight digits against two, so the
  // texts of the two kinds cannot be exchanged even though the record at the end is the same.
  const std::string queueText =
      "CB000000"
      "01000000"
      "00000000"
      "01000000" +
      kLegacyRecord;
  // Starts with the same eight digits as the texts that the list test expects from ds_list_write,
  // so the header is shared by both layouts and the difference lies in the record.
  const std::string listText =
      "2F010000"
      "01000000" +
      kLegacyRecord;
  // Describes a grid of one cell. It is read into a grid created as 3 by 3, and the expected width
  // of 1 afterwards shows that reading takes over the size of the text along with its cells.
  const std::string gridText =
      "5B020000"
      "01000000"
      "01000000" +
      kLegacyRecord;
  // Priority "p" (a legacy record of 2.0 and "p"), value "hi".
  const std::string priorityText =
      "F7010000"
      "01000000"
      "00000000"
      "0000000000000040"
      "01000000"
      "70" +
      kLegacyRecord;
  // The flag is a list so that it can be left out: readStack({}) makes a call with two arguments,
  // which is a different case from passing 0 even though both are expected to give 5. The pop
  // takes the value out again before the next read, and the stack s has to have been created
  // earlier in the script.
  auto readStack = [&](std::vector<std::string> flag) {
    std::vector<std::string> args = {V("s"), Str(stackText)};
    // Zero or one entry is passed here; an entry is already code and is appended as it stands.
    for (const std::string& f : flag) args.push_back(f);
    return Drop(Ds("stack_read", args)) + Show(Ds("stack_pop", {V("s")}));
  };
  // For a stack any third argument above 0 selects the legacy layout, so 1 and 0.5 give "hi" while
  // 0, -1 and no argument give 5. The priority queue treats it as a bool: with 0.5 the current
  // text of p2 is still read correctly as "v" at priority 3, so 0.5 counts as false there. With
  // four arguments the flag is not looked at, and the same text gives "v" again. For a list, index
  // 0 is 5 after the second read and no longer "hi", so a read replaces the contents instead of
  // appending.
  const std::vector<Case> cases = {
      {"map texts: exact text, a round trip, the older text, a third argument, a refused text",
       Store("w", Ds("map_create")) + Drop(Ds("map_add", {V("w"), Str("a"), N("2")})) +
           Show(Ds("map_write", {V("w")})) + Store("w2", Ds("map_create")) +
           Drop(Ds("map_read", {V("w2"), Ds("map_write", {V("w")})})) +
           ShowAll({Ds("map_size", {V("w2")}), Ds("map_find_value", {V("w2"), Str("a")})}) +
           Store("w3", Ds("map_create")) +
           Drop(Ds("map_read", {V("w3"), Str("1:61:4000000000000000")})) +
           ShowAll({Ds("map_size", {V("w3")}), Ds("map_find_value", {V("w3"), Str("a")})}) +
           Drop(Ds("map_clear", {V("w3")})) +
           Drop(Ds("map_read", {V("w3"), Ds("map_write", {V("w")}), N("1")})) +
           Show(Ds("map_find_value", {V("w3"), Str("a")})) +
           Drop(Ds("map_read", {V("w3"), Str("FFFF0000")})) + Show(Ds("map_size", {V("w3")})),
       "9301000001000000010000000100000061000000000000000000000040\n1\n2\n1\n2\n2\n0\n"},
      {"stack: the legacy layout only for a third argument above 0",
       Store("s", Ds("stack_create")) + readStack({N("1")}) + readStack({N("0.5")}) +
           readStack({N("0")}) + readStack({N("-1")}) + readStack({}),
       "hi\nhi\n5\n5\n5\n"},
      {"queue, list and grid read the legacy layout by the same rule",
       Store("q", Ds("queue_create")) + Drop(Ds("queue_read", {V("q"), Str(queueText), N("1")})) +
           Show(Ds("queue_dequeue", {V("q")})) + Drop(Ds("queue_read", {V("q"), Str(queueText)})) +
           Show(Ds("queue_dequeue", {V("q")})) + Store("l", Ds("list_create")) +
           Drop(Ds("list_read", {V("l"), Str(listText), N("2")})) +
           Show(Ds("list_find_value", {V("l"), N("0")})) +
           Drop(Ds("list_read", {V("l"), Str(listText), N("0")})) +
           Show(Ds("list_find_value", {V("l"), N("0")})) +
           Store("g", Ds("grid_create", {N("3"), N("3")})) +
           Drop(Ds("grid_read", {V("g"), Str(gridText), N("1")})) +
           ShowAll({Ds("grid_width", {V("g")}), Ds("grid_get", {V("g"), N("0"), N("0")})}) +
           Drop(Ds("grid_read", {V("g"), Str(gridText)})) +
           Show(Ds("grid_get", {V("g"), N("0"), N("0")})),
       "hi\n5\nhi\n5\n1\nhi\n5\n"},
      {"priority: the flag is a bool read only when exactly three arguments are given",
       Store("p", Ds("priority_create")) +
           Drop(Ds("priority_read", {V("p"), Str(priorityText), N("1")})) +
           ShowAll({Ds("priority_find_max", {V("p")}),
                    Ds("priority_find_priority", {V("p"), Str("hi")})}) +
           Store("p2", Ds("priority_create")) +
           Drop(Ds("priority_add", {V("p2"), Str("v"), N("3")})) +
           Store("t", Ds("priority_write", {V("p2")})) +
           Drop(Ds("priority_read", {V("p"), V("t"), N("0.5")})) +
           ShowAll({Ds("priority_find_max", {V("p")}),
                    Ds("priority_find_priority", {V("p"), Str("v")})}) +
           Drop(Ds("priority_clear", {V("p")})) +
           Drop(Ds("priority_read", {V("p"), V("t"), N("1"), N("1")})) +
           ShowAll({Ds("priority_find_max", {V("p")}), Ds("priority_size", {V("p")})}),
       "hi\np\nv\n3\nv\n1\n"},
  };
  // The map has no such switch: its current text read with a third argument of 1 still gives 2 for
  // "a". The map text that is refused leaves the map with size 0 although it held one key before
  // the call, so a failed read does not keep the old contents.
  ExpectCases("", cases);
}

}  // namespace

}  // namespace ds_builtins_test
