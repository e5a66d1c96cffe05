#include "platform/file.h"

bool sameIdentity(const FileIdentity& first, const FileIdentity& second) {
    if (!first.known || !second.known) {
        return false;
    }
    if (first.volumeKnown && second.volumeKnown && first.volume != second.volume) {
        return false;
    }
    return first.idHigh == second.idHigh && first.idLow == second.idLow;
}
