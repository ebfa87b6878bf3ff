#pragma once

// What sway's IPC says about who takes keys: the seat's focus (GET_SEATS)
// and the binding mode in effect (GET_BINDING_STATE). Pure: text in,
// answers out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The container holding the keyboard focus of the seat named `seat` (the
// only seat when `seat` is empty): 0 when no window does, because a layer
// surface (a launcher, a lock screen) or an input inhibitor holds the
// keyboard. Empty when the reply does not say, or `seat` is empty and
// there are several seats.
std::optional<int64_t> seatFocus(std::string_view seatsJson, std::string_view seat);

// The binding mode sway is in ("default" unless a mode binding switched
// it); empty when the reply does not say.
std::optional<std::string> bindingMode(std::string_view json);
