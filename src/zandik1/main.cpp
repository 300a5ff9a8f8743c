// zandik1: least-squares genome scan of quantitative traits.
int main() { return 0; }
