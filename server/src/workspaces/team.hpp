#pragma once
#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::workspaces {

// Role changes and removal of members (owners only).
void register_member_routes(http::Router& router, Service& service);
// Invitations by e-mail: sent by owners and admins, opened from the link, accepted or declined.
void register_invitation_routes(http::Router& router, Service& service);
// The team overview: everyone's time today, this week and this month, and who is tracking now.
void register_dashboard_routes(http::Router& router, Service& service);

}  // namespace chronavel::workspaces
