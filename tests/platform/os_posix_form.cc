// os_posix_form.cc - the POSIX form of the platform interface, and its half of the seam, compiled
// again under the namespace qorval_posix_form, so that a test program linked with the in-memory
// form can make the same calls on a real folder.
#define qorval qorval_posix_form
#include "platform/os_common.cc"
#include "platform/os_posix.cc"
#undef qorval

#include "platform/os_forms.h"

qorval::testing::os_calls qorval::testing::posix_form_calls() { return QORVAL_FORM_CALLS(qorval_posix_form); }
