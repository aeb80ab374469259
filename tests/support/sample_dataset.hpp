#pragma once

// The sample dataset the studio ships, for the tests that read it; its path
// comes from the build as SAMPLE_DATASET.
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

inline std::string readSampleDataset() {
    std::ifstream in(SAMPLE_DATASET, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + SAMPLE_DATASET);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Dialogue {
    std::string message;
    std::string reply;
};

// Splits "[USER]message[AI]reply[EOS]"; the error says what is wrong with the line.
inline Dialogue parseDialogue(const std::string& line, std::string& error) {
    const std::string user = "[USER]", ai = "[AI]", eos = "[EOS]";
    const size_t aiAt = line.find(ai);
    if (!line.starts_with(user) || !line.ends_with(eos) || aiAt == std::string::npos) {
        error = "not [USER]message[AI]reply[EOS]";
        return {};
    }
    Dialogue d{line.substr(user.size(), aiAt - user.size()),
               line.substr(aiAt + ai.size(), line.size() - eos.size() - aiAt - ai.size())};
    for (const std::string& part : {d.message, d.reply}) {
        if (part.empty()) error = "empty message or reply";
        else if (part.front() == ' ' || part.back() == ' ') error = "space next to a marker";
        else if (part.find('[') != std::string::npos) error = "a marker inside the message or reply";
    }
    return d;
}
