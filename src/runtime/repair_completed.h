#pragma once
// The end of a repair-only preparation. The desk's repair asks for everything the main pack needs to
// be put in place but no game to be started; the preparation stops by throwing this once the shared
// files and the server list are done, and the desk counts it as success. Deliberately not an Error:
// it is no failure, and nothing that handles errors must take it for one.
#include <exception>

namespace kavrel {

class RepairCompleted : public std::exception {
  public:
    const char* what() const noexcept override { return "RepairCompleted"; }
};

} // namespace kavrel
