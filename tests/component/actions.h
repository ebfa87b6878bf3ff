#pragma once

// Shortcuts for driving the action operations over the rig: request lines
// aimed at a screenshot, and the parts of a screenshot answer.

#include <string>
#include <vector>

#include "support/rig.h"

// {"id":<id>,"op":"<op>","screenshotId":"<shot>"<extra>} — `extra` starts
// with a comma when present.
inline std::string action(int id, const std::string& op, const std::string& shot,
                          const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"op\":\"" + op + "\",\"screenshotId\":\"" + shot +
         "\"" + extra + "}";
}

// The pointer events posted so far, in order.
inline std::vector<MouseEvent> mouseEvents(Rig& rig) {
  std::vector<MouseEvent> out;
  for (const auto& e : rig.desktop.eventsOf(PostedEvent::Kind::mouse)) out.push_back(e.mouse);
  return out;
}

inline std::string errorOf(const std::string& response) {
  const std::string code = field(response, "error");
  return code.size() >= 2 ? code.substr(1, code.size() - 2) : code;
}

// The standard desktop with its application approved and captured; the
// pixel (300, 300) of the 1440x810 screenshot is the point (400, 400),
// inside window 10.
inline std::string readyDesktop(Rig& rig, const std::string& bundleId = "com.example.notes") {
  rig.standardDesktop(bundleId);
  rig.approve({bundleId});
  return rig.screenshot(bundleId);
}
