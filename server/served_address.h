// Where a client reaches this server, as the control window's address field, its connection
// window and the ready line show it.
//
// Thread contract: any thread; reads the settings.
#pragma once

#include <string>

// The device's address for the `listen` setting: the address it names, or with none (every
// address) the device's first IPv4 address, else its first global or unique-local IPv6 one, else
// a link-local one, else 127.0.0.1.
std::u16string ServedAddressText();
