#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/output_posix.h"

namespace {

// The longest list of attribute names, and the largest value, carried: the
// kernel's own limits (XATTR_LIST_MAX, XATTR_SIZE_MAX).
constexpr size_t kNamesBytes = 64 * 1024;
constexpr size_t kValueBytes = 64 * 1024;

// The system labels a new file itself (SELinux, Smack, IMA): a label is not
// the old file's to give, and setting one takes a privilege of its own.
bool systemLabel(const char* name) {
    return std::strncmp(name, "security.", 9) == 0;
}

// The names of the file's extended attributes, each ending in a zero byte;
// 0 bytes where the file system keeps none. -1 when they cannot be listed.
ssize_t namesList(int descriptor, char* names) {
    ssize_t length = flistxattr(descriptor, names, kNamesBytes);
    if (length < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
        return 0;
    }
    return length;
}

bool listed(const char* names, ssize_t length, const char* name) {
    for (const char* at = names; at < names + length; at += std::strlen(at) + 1) {
        if (std::strcmp(at, name) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void permissionsCopy(int from, int to) {
    // The owner and group before the permission bits: changing the owner
    // clears the set-user-ID and set-group-ID bits.
    struct stat old;
    struct stat fresh;
    if (fstat(from, &old) != 0 || fstat(to, &fresh) != 0) {
        return;
    }
    if ((old.st_uid != fresh.st_uid || old.st_gid != fresh.st_gid) &&
        fchown(to, old.st_uid, old.st_gid) != 0 && old.st_gid != fresh.st_gid &&
        fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither: the new file stays the process's, as a new output is.
    }
    if ((fresh.st_mode & 07777) != (old.st_mode & 07777) || old.st_uid != fresh.st_uid) {
        if (fchmod(to, old.st_mode & 07777) != 0) {
            // A file the process made itself always takes its mode.
        }
    }
}

// Whether a failure to read, set or take away an attribute means it cannot
// be carried at all (the file system or the process may not), rather than a
// passing failure (no space, an I/O error).
bool cannotBeCarried(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES ||
           error == E2BIG || error == ERANGE || error == EINVAL;
}

AttributesCopy extendedAttributesCopy(int from, int to) {
    static char oldNames[kNamesBytes];
    static char newNames[kNamesBytes];
    static char value[kValueBytes];
    ssize_t oldLength = namesList(from, oldNames);
    ssize_t newLength = oldLength < 0 ? 0 : namesList(to, newNames);
    bool carried = oldLength >= 0 && newLength >= 0;
    // What the new file got from its folder (a default ACL) and the old one
    // lacks would give someone access the old file did not.
    for (const char* name = newNames; carried && name < newNames + newLength;
         name += std::strlen(name) + 1) {
        carried =
            systemLabel(name) || listed(oldNames, oldLength, name) || fremovexattr(to, name) == 0;
    }
    // Set after the permission bits: an access ACL sets them again, to
    // match it, as the old file's own did.
    for (const char* name = oldNames; carried && name < oldNames + oldLength;
         name += std::strlen(name) + 1) {
        if (systemLabel(name)) {
            continue;
        }
        ssize_t size = fgetxattr(from, name, value, sizeof value);
        carried = size >= 0 && fsetxattr(to, name, value, static_cast<size_t>(size), 0) == 0;
    }
    if (carried) {
        return AttributesCopy::kCarried;
    }
    return cannotBeCarried(errno) ? AttributesCopy::kCannot : AttributesCopy::kFailed;
}

bool folderKeepsNames(int directory) {
    // statx answers through a descriptor opened only as a place (a folder the
    // user may write but not read); the flags' ioctl needs one opened to read.
#if defined(STATX_ATTR_APPEND) && defined(STATX_ATTR_IMMUTABLE)
    struct statx info;
    constexpr uint64_t kKeeping = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if (statx(directory, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) == 0 &&
        (info.stx_attributes_mask & kKeeping) == kKeeping) {
        return (info.stx_attributes & kKeeping) != 0;
    }
#endif
    int flags = 0;
    return ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}
