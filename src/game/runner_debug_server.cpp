// The debugger link's listening socket.
#include "game/runner_debug_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Descriptor of the listening socket, -1 while there is no server; it changes together with
// g_listenPort, so testing this one is enough.
int g_listenSocket = -1;
int32_t g_listenPort = -1;

}  // namespace

bool DebugServer_Start(int32_t port) {
  // A second start keeps the first socket and its port, even when another port is asked for.
  if (g_listenSocket >= 0) return true;
  if (port < 0 || port > 65535) return false;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof(address);
  // The globals are set only after all three calls succeed, so a failure just closes the
  // descriptor. getsockname overwrites the address with the bound one, which turns a requested
  // port 0 into the real number.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(s);
    return false;
  }
  g_listenSocket = s;
  g_listenPort = ntohs(address.sin_port);
  return true;
}

void DebugServer_Stop() {
  if (g_listenSocket < 0) return;
  close(g_listenSocket);
  g_listenSocket = -1;
  g_listenPort = -1;
}

bool DebugServer_Exists() { return g_listenSocket >= 0; }

int32_t DebugServer_Port() { return g_listenPort; }
