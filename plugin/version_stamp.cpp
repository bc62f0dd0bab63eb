// The version the plug-in file was built as, for a user to read on the unit:
// `strings meltrix7c_1.so | grep '^meltrix7c_1 '` shows "meltrix7c_1 X.Y.Z".
// Nothing refers to it, so it is kept explicitly.
namespace {

[[gnu::used]] const char kVersionStamp[] = "meltrix7c_1 " MELTRIX_VERSION;

}  // namespace
