// configuration.cc - the ten-line configuration file.
#include "config/configuration.h"

#include <algorithm>

namespace qorval {

read_status read_configuration(text_reader& in, configuration& config) {
  std::string* const paths[] = {&config.log_path, &config.ansi_path, &config.ascii_path,
                                &config.rip_path, &config.colour_path};
  constexpr std::size_t line_count = 1 + std::size(paths) + configured_exclusions;
  for (std::size_t line = 0; line < line_count; ++line) {
    read_line_result r = read_line(in);
    if (r.status == read_status::failed) return r.status;
    if (r.status == read_status::end_of_file) break;
    if (line == 0)
      config.bbs_name.assign(r.line.substr(0, bbs_name_limit));
    else if (line <= std::size(paths))
      paths[line - 1]->assign(r.line);
    else
      config.exclude_list[line - 1 - std::size(paths)].assign(r.line.substr(0, excluded_name_limit));
  }
  return read_status::end_of_file;
}

exclusion_set excluded_names(const exclude_list_type& exclude_list) {
  exclusion_set set;
  auto add = [&set](std::string_view name) {
    const auto known = set.names.begin() + static_cast<std::ptrdiff_t>(set.count);
    if (std::find(set.names.begin(), known, name) == known) set.names[set.count++] = name;
  };
  for (std::size_t slot = 0; slot < configured_exclusions; ++slot) add(exclude_list[slot]);
  add({});
  return set;
}

}  // namespace qorval
