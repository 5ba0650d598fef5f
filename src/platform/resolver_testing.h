#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/resolver.h"

namespace ircd {

// The c-ares resolver of MakeAresResolver, but reading `hosts_file` instead of /etc/hosts and
// asking only `dns_server` ("127.0.0.1:PORT"); the system's resolver configuration is not read,
// so no query leaves the machine.
std::unique_ptr<Resolver> MakeAresResolverForTest(EventLoop& loop,
                                                  std::chrono::milliseconds time_limit,
                                                  const std::string& hosts_file,
                                                  const std::string& dns_server);

}  // namespace ircd
