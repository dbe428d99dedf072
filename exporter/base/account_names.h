#pragma once
// Users and groups by name, as the administrator types them (chown, setfacl,
// adduser): the name from the system's accounts, else the number.

#include <sys/types.h>

#include <string>

namespace corwin::exporter {

std::string userName(uid_t uid);
std::string groupName(gid_t gid);

}  // namespace corwin::exporter
