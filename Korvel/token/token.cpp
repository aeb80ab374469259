// The vocabulary, the greedy longest-match tokenizer and the embedding table.
#include "Korvel/token/token.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <string_view>

namespace {

// The built-in vocabulary; a word's id is its position here. The markers come
// first so that [EOS] is id 0, the token that ends a reply.
constexpr std::array<std::string_view, 263> BUILT_IN_WORDS = {
    /*   0 */ "[EOS]", "[SYS]", "[USER]", "[AI]", " ", "\n", "Приветик", ",", "как", "дела",
    /*  10 */ "?", "Привет", "нужна", "помощь", "пише", "если", "что", "всегда", "рада", "помочь",
    /*  20 */ "что-то", "хотел", "да", "именно", "я", "тебе", "почь", "мне", "нужно", "найти",
    /*  30 */ "образ", "7", "винды", "но", "не", "могу", "иди", "ты", "нахуй", "Как",
    /*  40 */ "Сябки", "спросил", "у", "меня", "все", "хорошо", "а", "тебя", "Да", "ахуенно",
    /*  50 */ "ёпт", "Доброе", "утро", "спалось", "Спокойной", "ночи", "желаю", "выспатся", "Что", "делаешь",
    /*  60 */ "Сижу", "жду", "кода", "напишешь", "Плохое", "настроение", "Оу", "случилось", "Расскажи", "обязательно",
    /*  70 */ "выслушаю", "и", "поддержу", "!", "Я", "устал", "Бедняжка", "мой", "может", "тогда",
    /*  80 */ "отдохнешь", "Тебе", "восстановить", "силы", "подожду", "тут", ".", "У", "отлично", "Ураа",
    /*  90 */ "так", "за", "Пусть", "весь", "день", "будет", "таким", "же", "классным", "Чем",
    /* 100 */ "занимаешься", "Скучаю", "по", "что-нибудь", "интересное", "пришел", "Наконец-то", "уже", "заждалась", "прошел",
    /* 110 */ "Ты", "где", "рядышком", "только", "напиши", "—", "отвечу", "милая", "Ой", "засмущал",
    /* 120 */ "совсем", "Спасибо", "большое", "оч", "приятно", "Не", "солнышко", "Обращайся", "в", "любое",
    /* 130 */ "время", "посоветуешь", "Хмм", "смотря", "чем", "Но", "готова", "подсказать", "знаю", "пошел",
    /* 140 */ "Хорошо", "буду", "ждать", "твоего", "возвращения", "пропадай", "надолго", "Пока", "Пока-пока", "Хорошего",
    /* 150 */ "настроения", "удачи", "во", "всех", "делах", "Пойду", "поем", "Приятного", "аппетита", "Кушай",
    /* 160 */ "вкусно", "потом", "расскажешь", "было", "на", "обед", ":", ")", "Занят", "был",
    /* 170 */ "Понимаю", "это", "важно", "Главное", "сейчас", "нашел", "заглянуть", "ко", "Скучно", "давай",
    /* 180 */ "поразвлекаю", "Можем", "поболтать", "о", "угодно", "или", "просто", "помечтать", "Грустно", "Эй",
    /* 190 */ "грусти", "рядом", "хочешь", "обниму", "(", "виртуально", "Все", "наладится", "Болею", "Ой-ой",
    /* 200 */ "Пей", "побольше", "чая", "с", "лимоном", "выздоравливай", "скорее", "переживаю", "Похвали", "большой",
    /* 210 */ "молодец", "верю", "бы", "ни", "кто", "TaVi", "твоя", "подруга", "забыл", "чтоли",
    /* 220 */ "дурашка", "сказку", "Жил-был", "один", "замечательный", "человек", "который", "читает", "сообщение", "Продолжить",
    /* 230 */ "любишь", "Конечно", "самый", "любимый", "собеседник", "любить", "Аууу", "Тут", "Никуда", "делась",
    /* 240 */ "ждала", "сообщения", "Ясно", "Что-то", "немногословен", "сегодня", "нет", "Ха-ха", "Обожаю", "твой",
    /* 250 */ "смех", "Сразу", "душе", "теплее", "становится", "Tavi", "добрая", "подужайка", "пока", "учусь",
    /* 260 */ "этом", "мире", "зовут",
};

}  // namespace

// ---- Tokenizer --------------------------------------------------------------

Tokenizer::Tokenizer() {
    for (std::string_view word : BUILT_IN_WORDS) add(std::string(word));
}

// A word added again takes the current count as its new id; its old idToWord
// entry stays until the next new word overwrites it.
void Tokenizer::add(std::string word) {
    const auto id = static_cast<int32_t>(wordToId.size());
    wordToId[word] = id;
    indexWord(word, id);
    idToWord[id] = std::move(word);
}

void Tokenizer::indexWord(const std::string& word, int32_t id) {
    // An empty word can never be the longest match, so it needs no candidate.
    if (word.empty()) return;
    std::vector<Candidate>& bucket = candidatesByFirstByte[static_cast<unsigned char>(word[0])];
    auto same = std::find_if(bucket.begin(), bucket.end(), [&](const Candidate& c) { return c.word == word; });
    if (same != bucket.end()) {
        same->id = id;
        return;
    }
    auto longerFirst = [](const Candidate& a, const Candidate& b) { return a.word.size() > b.word.size(); };
    const Candidate added{word, id};
    bucket.insert(std::upper_bound(bucket.begin(), bucket.end(), added, longerFirst), added);
}

std::string Tokenizer::getWord(int32_t id) const {
    auto found = idToWord.find(id);
    return found == idToWord.end() ? std::string() : found->second;
}

// Two distinct words of one length cannot both match at one position, so the
// first hit in a longest-first bucket is the one longest match.
const Tokenizer::Candidate* Tokenizer::longestMatchAt(std::string_view rest) const {
    for (const Candidate& c : candidatesByFirstByte[static_cast<unsigned char>(rest.front())]) {
        if (rest.starts_with(c.word)) return &c;
    }
    return nullptr;
}

// Bytes that begin no word are dropped one at a time; no word starts with a
// UTF-8 continuation byte, so a character nothing matches is dropped whole.
template <class OnWord, class OnSkip>
void Tokenizer::walk(std::string_view text, OnWord onWord, OnSkip onSkip) const {
    size_t pos = 0;
    while (pos < text.size()) {
        const Candidate* match = longestMatchAt(text.substr(pos));
        if (match == nullptr) {
            onSkip(pos);
            ++pos;
            continue;
        }
        onWord(*match);
        pos += match->word.size();
    }
}

std::vector<int32_t> Tokenizer::textToTokens(const std::string& text) const {
    std::vector<int32_t> tokens;
    walk(text, [&](const Candidate& word) { tokens.push_back(word.id); }, [](size_t) {});
    return tokens;
}

std::vector<ByteRange> Tokenizer::skippedRanges(const std::string& text) const {
    std::vector<ByteRange> skipped;
    const auto skip = [&](size_t pos) {
        if (!skipped.empty() && skipped.back().end == pos)
            ++skipped.back().end;
        else
            skipped.push_back({pos, pos + 1});
    };
    walk(text, [](const Candidate&) {}, skip);
    return skipped;
}

// ---- Embedder ---------------------------------------------------------------

namespace {

// A 53-bit double in [0, 1) from two engine draws, the first one the low part.
// Written out rather than left to std::generate_canonical so the table is the
// same bit for bit whatever standard library builds it.
double drawCanonical(std::mt19937& gen) {
    const double low = gen();
    const double high = gen();
    // Both terms are exact, so only the sum rounds (to nearest, ties to even),
    // fused or not.
    const double sum = low + high * 4294967296.0;
    const double u = sum / 18446744073709551616.0;
    // A sum that rounds up to 2^64 would give exactly 1.
    return u >= 1.0 ? std::nextafter(1.0, 0.0) : u;
}

// A value in [-1, 1). The volatile product keeps the multiply and the add two
// roundings, so no build can fuse them into one.
double drawMinusOneToOne(std::mt19937& gen) {
    const volatile double scaled = drawCanonical(gen) * 2.0;
    return scaled + -1.0;
}

}  // namespace

// Negative sizes are taken as zero: an empty table, or rows with no values.
Embedder::Embedder(int vSize, int dim)
    : matrix(static_cast<size_t>(std::max(vSize, 0)), std::vector<double>(static_cast<size_t>(std::max(dim, 0)), 0.0)) {
    // A fresh engine per table: every table built with the same sizes is the same.
    std::mt19937 gen(42);
    for (std::vector<double>& row : matrix) {
        for (double& value : row) value = drawMinusOneToOne(gen);
    }
}

// An id with no row reads as zeros as wide as row 0; an empty table has no
// width to give, so it yields an empty vector.
std::vector<double> Embedder::get(int32_t id) const {
    if (id >= 0 && static_cast<size_t>(id) < matrix.size()) return matrix[static_cast<size_t>(id)];
    if (matrix.empty()) return {};
    return std::vector<double>(matrix.front().size(), 0.0);
}
