// A deliberately simple account of how one rules file is listed: the whole
// file in memory, split into lines, each line looked at on its own. The
// reader streams through a small buffer instead; the two must agree.
#ifndef RULELIST_MODEL_H
#define RULELIST_MODEL_H

#include <cstring>
#include <string>

inline std::string modellisting(const std::string &data,
                                const std::string &name)
{
	std::string out;
	// A UTF-8 byte-order mark at the very start is no part of the text.
	size_t pos = data.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
	while (pos < data.size()) {
		size_t lf = data.find('\n', pos);
		if (lf == std::string::npos)
			lf = data.size();
		std::string line = data.substr(pos, lf - pos);
		pos = lf + 1;

		size_t cut = line.find_first_of(std::string("\r\0", 2));
		if (cut != std::string::npos)
			line.resize(cut);
		for (char &c : line)
			if (c >= 'A' && c <= 'Z')
				c = static_cast<char>(c - 'A' + 'a');
		auto starts = [&](const char *word) {
			size_t n = strlen(word);
			return line.compare(0, n, word) == 0 ||
			       line.compare(0, n + 1,
			                    std::string(" ") + word) == 0;
		};

		const char *prefix;
		if (starts("area"))
			prefix = "Area: ";
		else if (starts("topic") || starts("descr"))
			prefix = "Topic: ";
		else if (starts("permission"))
			prefix = "Perm: ";
		else if (starts("----------"))
			break;
		else
			continue;
		size_t colon = line.find(':');
		if (colon == std::string::npos)
			continue;
		size_t value = line.find_first_not_of(' ', colon + 1);
		if (value == std::string::npos)
			value = line.size();
		out += prefix + line.substr(value) + "\n";
		if (strcmp(prefix, "Area: ") == 0)
			out += "File: " + name + "\n";
	}
	return out;
}

#endif
