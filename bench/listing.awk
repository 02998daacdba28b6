# What a shell user would write instead of rulelist: the same listing, in awk.
# Run as: mawk -f listing.awk FILE...
# It reads the files in the order given; NUL bytes are beyond it.

FNR == 1 {
	name = FILENAME
	sub(/.*\//, "", name)
}

{
	line = tolower($0)
	sub(/\r.*/, "", line)
	if (line ~ /^ ?area/)
		kind = "Area: "
	else if (line ~ /^ ?(topic|descr)/)
		kind = "Topic: "
	else if (line ~ /^ ?permission/)
		kind = "Perm: "
	else if (line ~ /^ ?----------/)
		nextfile
	else
		next
	colon = index(line, ":")
	if (colon == 0)
		next
	value = substr(line, colon + 1)
	sub(/^ +/, "", value)
	print kind value
	if (kind == "Area: ")
		print "File: " name
}
