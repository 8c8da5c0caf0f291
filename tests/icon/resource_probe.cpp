// An executable that carries nothing but the application's resources, so that
// they can be read back from a real PE file.
int main() { return 0; }
