/*
 * Keeps a process-wide, mutex-guarded list of panel ids and the folders they were opened for.
 * open_panel adds a fresh random id and drops the oldest entries beyond the limit, and
 * panel_project looks an id up.
 */
#include "edit_server/panels.h"

#include <deque>
#include <mutex>
#include <utility>

#include "edit_server/random_id.h"

namespace nirab::edit_server {

namespace {

struct Panel {
  std::string id;
  std::string project_dir;
};

struct PanelList {
  std::mutex mutex;
  std::deque<Panel> panels;  // oldest first
};

PanelList& panel_list() {
  static PanelList list;
  return list;
}

}  // namespace

std::optional<std::string> open_panel(const std::string& project_dir) {
  std::optional<std::string> id = random_hex_id();
  if (!id) return std::nullopt;
  PanelList& list = panel_list();
  std::lock_guard lock(list.mutex);
  // Adding before trimming keeps the new panel: with 16 already held, the 17th push drops the
  // oldest.
  list.panels.push_back(Panel{*id, project_dir});
  while (list.panels.size() > kPanelLimit) list.panels.pop_front();
  return id;
}

std::optional<std::string> panel_project(const std::string& panel_id) {
  PanelList& list = panel_list();
  std::lock_guard lock(list.mutex);
  for (const Panel& panel : list.panels)
    if (panel.id == panel_id) return panel.project_dir;
  return std::nullopt;
}

}  // namespace nirab::edit_server
