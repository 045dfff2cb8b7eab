// The rule an e-mail address typed by a user must pass, shared by the
// sign-in form, the invite boxes and the local test service that takes the
// invitations.
#pragma once

#include <string>
#include <string_view>

namespace quro_core::kit {

// Whether the address typed (white space around it is dropped) is usable:
// one at sign with a non-empty local part before it, a domain with a full
// stop that does not start with one, no full stop at the end, no white
// space inside, at most 254 bytes.
bool valid_email(std::string_view typed);
// Whether the address typed (white space around it dropped) is one an
// invitation may be sent to: the rule above, and a conservative address form
// besides, so that no markup or format text rides along into mails and
// pages: a local part of at most 64 bytes of dot-separated atoms (letters,
// digits and !#$%&'*+-/=?^_`{|}~), a domain of two or more dot-separated
// labels of 1 to 63 bytes (letters, digits and inner hyphens). Letters
// beyond ASCII count as letters (internationalised addresses), but no
// white space, control or bidirectional control character does.
bool valid_invitation_address(std::string_view typed);
// The address as sent: Unicode white space trimmed, then full Unicode lower
// case.
std::string normalised_email(std::string_view typed);

}  // namespace quro_core::kit
