// The steps of the class end handshake.
#include "realtime/end_handshake.h"

namespace quro_core::realtime {

void EndHandshake::ending(kit::MonotonicTime now) {
  stage_ = EndStage::Ending;
  changed_ = now;
}

void EndHandshake::confirming(kit::MonotonicTime now) {
  stage_ = EndStage::Confirming;
  changed_ = now;
}

bool EndHandshake::given_up(kit::MonotonicTime now) const {
  return stage_ == EndStage::Ending && now - changed_ > kEndGiveUp;
}

}  // namespace quro_core::realtime
