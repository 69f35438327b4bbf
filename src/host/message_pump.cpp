#include "host/message_pump.h"

void PumpMessages() {}
