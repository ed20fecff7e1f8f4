// The RIP writer: every ANSI colour number of the scheme as the scene writes it, read back from
// the scene, and caller text kept inside its button label.
#include "bulletin/rip_bulletin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace qorval {
namespace {

// The colour numbers the scene holds, each as written.
struct scene_numbers {
  std::string background;                 // the bar behind the scene
  std::vector<std::string> line_colours;  // every line drawing colour, in order
  std::vector<std::string> labels;        // every button label colour, in order
  std::vector<std::string> label_backgrounds;
  std::string underline;  // the control buttons' underline colour
};

// The scene drawn from `colours`, with ten rows so every row's label colour is written.
scene_numbers numbers_of_scene(const colour_table_type& colours) {
  std::array<poster_record, top_ten_size> posters{};
  bulletin_inputs in{{}, "Board", "12-01-26", "12-02-26", "NONE", "NONE"};
  for (std::size_t j = 0; j < top_ten_size; ++j) {
    posters[j].name_bytes[0] = static_cast<char>('A' + j);
    posters[j].name_length = 1;
    posters[j].total_count = 1;
    in.rows.rows[j] = {&posters[j], j};
  }
  in.rows.count = top_ten_size;
  const std::string scene = write_rip_bulletin(in, colours);

  scene_numbers n;
  // Each number is at least two hex digits, and ends where the text that follows it first
  // stands; in the button styles that text is made of hex digits too.
  auto number_before = [&scene](std::size_t at, std::initializer_list<std::string_view> followers) {
    std::size_t end = std::string::npos;
    for (std::string_view f : followers) end = std::min(end, scene.find(f, at + 2));
    return end == std::string::npos ? std::string() : scene.substr(at, end - at);
  };
  if (std::size_t at = scene.find("|S01"); at != std::string::npos) n.background = number_before(at + 4, {"|"});
  for (std::size_t at = scene.find("|c"); at != std::string::npos; at = scene.find("|c", at + 1))
    n.line_colours.push_back(number_before(at + 2, {"|"}));
  // A button style: the label colour, then the background's, then (control buttons only) the
  // underline colour.
  for (std::size_t at = scene.find("|1B00000200"); at != std::string::npos; at = scene.find("|1B00000200", at + 1)) {
    const std::size_t label = at + 15;  // past the height and "03"
    n.labels.push_back(number_before(label, {"000F08"}));
    const std::size_t background = label + n.labels.back().size() + 6;
    n.label_backgrounds.push_back(number_before(background, {"0000", "0002"}));
    const std::size_t after = background + n.label_backgrounds.back().size();
    if (scene.compare(after, 4, "0002") == 0) n.underline = number_before(after + 4, {"07"});
  }
  return n;
}

// The slot each colour of the scene comes from, in the scene's order: the frame edges take slots
// 2 to 48 and the control buttons' outlines 4 and 2; the labels are the headings', the control
// buttons', the board name's, the title's and the ten rows'.
std::vector<std::size_t> line_colour_slots() {
  std::vector<std::size_t> slots;
  for (std::size_t slot = 2; slot <= 48; slot += 2) slots.push_back(slot);
  slots.push_back(4);
  slots.push_back(2);
  return slots;
}
std::vector<std::size_t> label_slots() {
  std::vector<std::size_t> slots{54, 54, 50, 52};
  for (std::size_t slot = 56; slot <= 74; slot += 2) slots.push_back(slot);
  return slots;
}

// The PC palette number of ANSI colour k (black, red, green, yellow, blue, magenta, cyan, white),
// as the scene writes it: at intensity 0 (or as a background), and at intensity 1.
const char* const dim[8] = {"00", "04", "02", "06", "01", "05", "03", "07"};
const char* const bright[8] = {"08", "0C", "0A", "0E", "09", "0D", "0B", "0F"};

TEST(rip_colours, every_foreground_at_both_intensities_and_every_background_in_every_slot) {
  // Sixteen scenes: pair p of scene r holds colour combination (r + p) mod 16, so every
  // foreground slot meets every colour at both intensities, and slot 0 every background twice.
  for (std::size_t r = 0; r < 16; ++r) {
    SCOPED_TRACE("scene " + std::to_string(r));
    colour_table_type colours{};
    colours[0] = static_cast<std::int16_t>(40 + r % 8);
    auto expected = [r](std::size_t slot) {
      const std::size_t combination = (r + (slot - 1) / 2) % 16;
      return std::string(combination < 8 ? dim[combination] : bright[combination - 8]);
    };
    for (std::size_t slot = 1; slot < colour_slots; slot += 2) {
      const std::size_t combination = (r + (slot - 1) / 2) % 16;
      colours[slot] = static_cast<std::int16_t>(combination / 8);
      colours[slot + 1] = static_cast<std::int16_t>(30 + combination % 8);
    }
    const scene_numbers n = numbers_of_scene(colours);
    EXPECT_EQ(dim[r % 8], n.background);
    EXPECT_EQ(bright[r % 8], n.underline);  // the bright form of the background
    std::vector<std::string> lines, labels;
    for (std::size_t slot : line_colour_slots()) lines.push_back(expected(slot));
    for (std::size_t slot : label_slots()) labels.push_back(expected(slot));
    EXPECT_EQ(lines, n.line_colours);
    EXPECT_EQ(labels, n.labels);
    EXPECT_EQ(std::vector<std::string>(labels.size(), dim[r % 8]), n.label_backgrounds);
  }
}

TEST(rip_colours, leave_values_out_of_their_range_as_they_are) {
  struct row {
    std::string what;
    std::int16_t slot0, slot1, slot2;
    std::string background, first_line_colour, underline;
  };
  const row rows[] = {
      {"just past the foregrounds", 47, 1, 38, "07", "26", "0F"},
      {"just before the foregrounds", 47, 0, 29, "07", "1D", "0F"},
      {"a background code in a foreground slot", 47, 1, 40, "07", "28", "0F"},
      {"an intensity in a foreground slot", 47, 1, 1, "07", "01", "0F"},
      {"a negative foreground, written as 16 bits", 47, 0, -1, "07", "FFFF", "0F"},
      {"an intensity of 2 is no intensity", 47, 2, 37, "07", "25", "0F"},
      {"just past the backgrounds", 48, 1, 37, "30", "0F", "38"},
      {"just before the backgrounds", 39, 1, 37, "27", "0F", "2F"},
      {"a foreground code as the background", 37, 1, 37, "25", "0F", "2D"},
      {"a negative background; its bright form wraps at 16 bits", -1, 1, 37, "FFFF", "0F", "07"},
      {"an intensity as the background takes slot 1 as its foreground", 0, 1, 37, "00", "25", "08"},
      {"the same, bright", 1, 0, 30, "01", "1E", "09"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    colour_table_type colours = built_in_colour_scheme().colour_table;
    colours[0] = r.slot0, colours[1] = r.slot1, colours[2] = r.slot2;
    const scene_numbers n = numbers_of_scene(colours);
    EXPECT_EQ(r.background, n.background);
    ASSERT_FALSE(n.line_colours.empty());
    EXPECT_EQ(r.first_line_colour, n.line_colours[0]);
    EXPECT_EQ(r.underline, n.underline);
    EXPECT_EQ("00", n.line_colours[1]);  // slot 4, black, still paired with slot 3 after the walk
  }
}

TEST(rip_bulletin, keeps_caller_text_inside_its_button_label) {
  struct row {
    std::string text, written;
  };
  const row rows[] = {
      {"Ann <>e", "Ann <?e"},  // "<>" would end the label and start the host command
      {"<<>>", "<<?>"},       {"a|1K|*", "a\\|1K\\|*"}, {"<x>", "<x>"}, {"\\!", "\\\\\\!"},
  };
  for (const row& r : rows) EXPECT_EQ(r.written, rip_escape(r.text)) << r.text;
}

}  // namespace
}  // namespace qorval
