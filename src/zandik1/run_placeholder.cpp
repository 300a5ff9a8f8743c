// Placeholder translation unit until the scan stages land.
namespace zandik1 {}
