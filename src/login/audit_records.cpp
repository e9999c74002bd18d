/*
 * Builds what does not depend on one event's values: the head that record() adds its fields to,
 * and the event table as plain names.
 */
#include "login/audit_records.hpp"

namespace ms::login::audit {

RecordLine head(const AuditIdentity& who, std::string_view event) {
  RecordLine r;
  r.add(kHead[0], who.session).add(kHead[1], who.user).add(kHead[2], std::to_string(who.uid));
  r.add(kHead[3], event);
  return r;
}

std::string job_text(const std::vector<std::string>& lines) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    s += lines[i];
  }
  return s;
}

std::vector<EventFields> event_table() {
  std::vector<EventFields> table;
  // The entries differ in type, so no loop can walk them; the fold calls add for each in table
  // order.
  std::apply(
      [&table](const auto&... e) {
        auto add = [&table](const auto& entry) {
          EventFields names{entry.name, {}};
          for (const auto& f : entry.fields) names.fields.push_back({f.name, f.always != nullptr});
          table.push_back(std::move(names));
        };
        (add(e), ...);
      },
      kEvents);
  return table;
}

}  // namespace ms::login::audit
