#include "platform/x11/x11_button_grabs.h"

#include <xcb/xcb.h>

#include <set>
#include <vector>

#include "platform/x11/x11_passive_trials.h"
#include "platform/x11/x11_receiver.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x11_xtest_devices.h"

namespace {

// The windows on the way to the pixel whose grabs are the window manager's
// own business: its frame around the application there, its decorations
// in that frame, and the application's window it carries.
std::set<xcb_window_t> managerOwned(X11Connection& x, const std::vector<xcb_window_t>& path) {
  std::set<xcb_window_t> owned;
  std::optional<xcb_window_t> check = windowManagerCheck(x);
  if (!check || path.empty()) return owned;
  const uint32_t manager = clientBase(x, *check);
  if (clientBase(x, path.front()) != manager) return owned;  // not one of its frames
  for (xcb_window_t w : path)
    if (clientBase(x, w) == manager) owned.insert(w);
  if (std::optional<xcb_window_t> client = clientOfFrame(x, path.front())) owned.insert(*client);
  return owned;
}

}  // namespace

std::optional<ButtonHolder> buttonHolder(X11Connection& x, const std::vector<xcb_window_t>& path,
                                         uint8_t button, uint16_t modifiers) {
  std::vector<xcb_window_t> chain{x.root()};
  chain.insert(chain.end(), path.begin(), path.end());
  const std::set<xcb_window_t> manager = managerOwned(x, path);

  xcb_connection_t* c = x.get();
  const PassiveGrab grab{PassiveGrab::Kind::button, button, modifiers};
  std::vector<xcb_void_cookie_t> trials;
  for (xcb_window_t w : chain) trials.push_back(sendPassiveTrial(c, w, grab));
  std::vector<std::pair<size_t, XiPassiveTrial>> xiTrials;
  if (x.xi2())
    for (uint16_t device : bindingTrialDevices(x, XtestDevice::pointer))
      for (size_t i = 0; i < chain.size(); ++i)
        xiTrials.emplace_back(i, sendXiPassiveTrial(c, chain[i], grab, device));
  // Every answer is taken, whatever came before, so that no trial grab
  // stays; a window is held when any trial there says so.
  std::vector<TrialAnswer> answers;
  for (size_t i = 0; i < chain.size(); ++i) {
    answers.push_back(trialAnswer(c, trials[i]));
    if (answers[i] == TrialAnswer::free) releasePassiveTrial(c, chain[i], grab);
  }
  for (const auto& [i, trial] : xiTrials) {
    const TrialAnswer answer = xiTrialAnswer(c, trial);
    if (answer != TrialAnswer::free && answers[i] != TrialAnswer::unanswered) answers[i] = answer;
  }
  ButtonHolder holder = ButtonHolder::nobody;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (answers[i] == TrialAnswer::free) continue;
    if (answers[i] == TrialAnswer::unanswered) return std::nullopt;
    if (!manager.contains(chain[i]))
      holder = ButtonHolder::another;
    else if (holder == ButtonHolder::nobody)
      holder = ButtonHolder::windowManager;
  }
  return holder;
}
