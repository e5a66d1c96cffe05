#include "platform/interrupt.h"
#include "platform/interrupt_input_end.h"

bool inputEndedByInterrupt(std::FILE*) {
    // The signal that ended the producer was delivered here first.
    return interruptRequested();
}
