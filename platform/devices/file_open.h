// Opening the files of the program's directory so that no other user can
// steer where they lead or make the program wait.
//
// - A symbolic link is followed only when the user or root owns it (the
//   rule of fs.protected_symlinks, here in every directory, not only in
//   sticky world-writable ones); a chain of links is checked link by link.
// - Every open is non-blocking, so that a FIFO or a device by the name can
//   neither hang the program nor be written: what is opened is looked at
//   through its descriptor, and anything but a regular file is refused.
// - A new file is made only where nothing has the name, and never through a
//   link.
// Every check is made on an open descriptor, never on the name beforehand.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "lines/fd.h"

namespace pc {

struct OpenedFile {
    UniqueFd fd;              // open, and a regular file, when the opening worked
    struct stat st {};        // the opened file's own status
    int err = 0;              // the errno of a failure
    const char* refused = nullptr;  // why a file that is there was refused
    bool through_link = false;      // a link was followed on the way
};

// Opens an existing file with `flags` (O_RDONLY, O_WRONLY or O_RDWR, and
// O_APPEND).
OpenedFile open_guarded(const std::string& path, int flags);

// Creates a new regular file, open for reading and writing; fails with
// EEXIST when anything at all, a dangling link too, has the name.
OpenedFile create_new(const std::string& path, mode_t mode);

// Refusal reasons, for the message that names the file.
inline constexpr const char* kNotRegular = "not a regular file";
inline constexpr const char* kForeignLink = "a symbolic link another user owns, not followed";

}  // namespace pc
