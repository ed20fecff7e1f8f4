#include "platform/text_stream.h"
#include <gtest/gtest.h>
TEST(placeholder, builds) {}
