// Where a base is made: the one file outside a format's own folder that
// knows the formats. A format this program writes gets its line here.
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/message_base.h"

namespace korvald::msgbase {

std::unique_ptr<MessageBase> MakeBase(BaseKind kind) {
  switch (kind) {
    case BaseKind::kHudson: return std::make_unique<HudsonBase>();
    case BaseKind::kJam: return std::make_unique<JamBase>();
  }
  return nullptr;
}

}  // namespace korvald::msgbase
