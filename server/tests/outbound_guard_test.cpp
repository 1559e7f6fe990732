// Which addresses calls to outside services may reach when private ones are not allowed.
#include <gtest/gtest.h>
#include <boost/asio/ip/address.hpp>

#include "integrations/outbound.hpp"

namespace chronavel::integrations {
namespace {

TEST(OutboundGuard, OnlyPublicAddressesAreReachable) {
  struct Case {
    const char* address;
    bool reachable;
  };
  for (const auto& c : std::vector<Case>{
           // IPv4
           {"93.184.216.34", true},
           {"8.8.8.8", true},
           {"1.1.1.1", true},
           {"172.32.0.1", true},   // just past 172.16/12
           {"100.128.0.1", true},  // just past 100.64/10
           {"192.169.0.1", true},  // just past 192.168/16
           {"223.255.255.255", true},
           {"127.0.0.1", false},
           {"127.255.255.254", false},
           {"0.0.0.0", false},
           {"0.1.2.3", false},
           {"10.0.0.1", false},
           {"10.255.255.255", false},
           {"172.16.0.1", false},
           {"172.31.255.255", false},
           {"192.168.1.1", false},
           {"169.254.169.254", false},  // cloud metadata
           {"100.64.0.1", false},
           {"192.0.0.1", false},
           {"198.18.0.1", false},
           {"224.0.0.1", false},
           {"239.255.255.250", false},
           {"240.0.0.1", false},
           {"255.255.255.255", false},
           // IPv6
           {"2606:4700:4700::1111", true},
           {"2001:4860:4860::8888", true},
           {"::", false},
           {"::1", false},
           {"::127.0.0.1", false},  // the old IPv4-compatible form
           {"::ffff:127.0.0.1", false},
           {"::ffff:10.1.2.3", false},
           {"::ffff:169.254.169.254", false},
           {"::ffff:8.8.8.8", true},
           {"64:ff9b::7f00:1", false},  // NAT64 of 127.0.0.1
           {"64:ff9b::808:808", true},  // NAT64 of 8.8.8.8
           {"2002:7f00:1::1", false},   // 6to4 of 127.0.0.1
           {"2002:808:808::1", true},
           {"fc00::1", false},
           {"fd12:3456:789a::1", false},
           {"fe80::1", false},
           {"febf::1", false},
           {"fec0::1", false},
           {"ff02::1", false},
           {"ff05::2", false},
       }) {
    EXPECT_EQ(public_address(boost::asio::ip::make_address(c.address)), c.reachable) << c.address;
  }
}

}  // namespace
}  // namespace chronavel::integrations
