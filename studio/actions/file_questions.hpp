#pragma once

#include "Korvel/model_record.hpp"

// The question a file action asks before it writes over a file the user did
// not load or save there, or loads a model of another learning rule: the
// action is done on "Заменить" or "Загрузить", and nothing on "Отмена".
void drawFileQuestion(ModelRecord& model);
// Its answer, as its buttons give it.
void answerFileQuestion(bool confirmed, ModelRecord& model);
