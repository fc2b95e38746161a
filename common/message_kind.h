// What a message box tells, shown by its icon in both windows.
#pragma once

namespace tarvelin {

// That all went well, or that something stopped.
enum class MessageKind { Information, Warning };

}  // namespace tarvelin
