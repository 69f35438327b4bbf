// Writes the demo game that `make run` plays: two rooms, a ticker object that reports its
// progress on the console from its events and alarms, a room change, and the end of the game
// after about four seconds.
// Usage: make_demo_game FILE
#include <cstdio>
#include <string>

#include "support/data_file_writer.h"

namespace {

std::string Say(const std::string& text) {
  return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
}

// Sets alarm 'n' of the running instance to 'frames'.
std::string SetAlarm(int n, int frames) {
  return "push.i " + std::to_string(frames) + "\npush.i " + std::to_string(n) + "\npop.v.i self.alarm[]\n";
}

int AddCode(test::DataFileWriter& w, const std::string& name, const std::string& code) {
  const int index = w.AddCode(name, code + "exit.i\n");
  if (index < 0) std::fprintf(stderr, "make_demo_game: %s: %s\n", name.c_str(), w.error().c_str());
  return index;
}

test::RoomDef Room(const char* name, int object, int id, int creationCode) {
  test::RoomDef room;
  room.name = name;
  room.creationCode = creationCode;
  room.speed = 30;
  room.instances.push_back({.x = 32, .y = 32, .object = object, .id = id});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {id};
  room.layers.push_back(layer);
  return room;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_game FILE\n");
    return 2;
  }
  test::DataFileWriter w;
  w.gen8().projectName = "kestrum_demo";
  w.gen8().displayName = "Kestrum Demo";

  // The ticker: says hello, counts seconds with alarm 0 (30 frames at room speed 30), moves to
  // the second room after two seconds and ends the game two seconds later.
  const int create = AddCode(w, "gml_Object_obj_ticker_Create_0",
                             Say("Demo: the ticker is created") + SetAlarm(0, 30));
  const int firstRoom = AddCode(w, "gml_Room_rm_first_Create", Say("Demo: entered the first room"));
  const int secondRoom = AddCode(w, "gml_Room_rm_second_Create", Say("Demo: entered the second room"));
  const int alarm = AddCode(w, "gml_Object_obj_ticker_Alarm_0",
                            "push.v global.seconds\npush.i 1\nadd.i.v\npop.v.v global.seconds\n"
                            + Say("Demo: seconds played") +
                            "push.v global.seconds\ncall.i show_debug_message 1\npopz.v\n" +
                                SetAlarm(0, 30) +
                                "push.v global.seconds\npush.i 2\nset.i.v eq\nbf notyet\n" +
                                Say("Demo: going to the next room") +
                                "call.i room_goto_next 0\npopz.v\nnotyet:\n"
                                "push.v global.seconds\npush.i 4\nset.i.v eq\nbf done\n" +
                                Say("Demo: the end") +
                                "push.i 0\nconv.i.v\ncall.i game_end 1\npopz.v\ndone:\n");
  const int init = AddCode(w, "gml_init", "push.i 0\nconv.i.v\npop.v.v global.seconds\n");
  if (create < 0 || firstRoom < 0 || secondRoom < 0 || alarm < 0 || init < 0) return 1;
  w.AddGlobalInit(init);

  test::ObjectDef ticker;
  ticker.name = "obj_ticker";
  ticker.persistent = true;
  ticker.events = {{0, 0, create}, {2, 0, alarm}};
  const int object = w.AddObject(ticker);
  const int first = w.AddRoom(Room("rm_first", object, 100001, firstRoom));
  test::RoomDef second = Room("rm_second", object, 100002, secondRoom);
  second.instances.clear();
  second.layers[0].instanceIds.clear();
  const int last = w.AddRoom(second);
  w.gen8().roomOrder = {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};

  if (!w.WriteFile(argv[1])) {
    std::fprintf(stderr, "make_demo_game: %s\n", w.error().c_str());
    return 1;
  }
  return 0;
}
