// Not tidy, on purpose: an else after a return, which the lint check must
// refuse.
int sign(int x)
{
	if (x < 0)
		return -1;
	else
		return 1;
}
