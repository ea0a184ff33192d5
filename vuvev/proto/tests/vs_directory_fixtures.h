// Small records that most directory-service requests and responses embed,
// with their encodings as fields of the enclosing message.
#pragma once

#include "vuvev_vs_directory_service_types.pb.h"

#include <string>

namespace vs_fixtures {

// A complete session: handle 1 and a present, empty service ticket.
inline void FillSession(vuvev::vsDirectory::SessionInfo* s) {
  s->set_sessionhandle(1);
  s->set_serviceticket("");
}

// That session as field 1 (key 0a) of a request.
inline const std::string kSession = "0a 0b 09 01 00 00 00 00 00 00 00 12 00";
// An error with code 0 as field 1 of a response.
inline const std::string kOk = "0a 02 08 00";
// The eight bytes of a fixed64 zero.
inline const std::string kZero8 = "00 00 00 00 00 00 00 00";

}  // namespace vs_fixtures
