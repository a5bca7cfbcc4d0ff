#pragma once

#include <exception>
#include <string>

namespace slwin {

// The error reply a method call gets for an error raised while its handler still holds
// the call: "argument_error" for a failed check, "native_error" for everything else.
struct ErrorReply {
  std::string code;
  std::string message;
};
ErrorReply DescribeError(std::exception_ptr error);

// The text a media event's task hands to the failure path for an error it raised.
std::string DescribeCallbackError(std::exception_ptr error);

}  // namespace slwin
