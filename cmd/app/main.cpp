// Entry point of the blog server. Start-up is wired here as the layers below it land.
int main() { return 0; }
