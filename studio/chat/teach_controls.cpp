/*
 * Takes the right answer to the last message, puts it into the editor as a dialogue, starts a run
 * and asks the message again when the run is over. The button and Enter both go through
 * teachTypedAnswer to teach, which leaves the message and a flag in ui.work. answerTaughtMessage,
 * polled between frames, takes them up once isTraining is false. chatNotesHeight has to reserve
 * the rows drawTeachControls draws, so the two share their conditions.
 */
#include "studio/chat/teach_controls.hpp"

#include "app/dataset_dialogue.hpp"
#include "studio/chat/chat_actions.hpp"
#include "studio/actions/file_actions.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <imgui.h>

namespace {

void teachTypedAnswer(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    // Enter in the field gets here without the button, so the conditions that disable the button
    // are tested again.
    if (ui.isTraining || isBlankMessage(ui.work.answerBuf)) return;
    // The typed answer stays in the field when no run started, so it can be sent again.
    if (teach(ui.lastMessage, ui.work.answerBuf, tok, emb, model, run)) ui.work.answerBuf[0] = '\0';
}

void drawTeachButton(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    // Read once, before the click can start a run, so that the tooltip matches the button as it
    // was drawn.
    const bool training = ui.isTraining;
    ImGui::BeginDisabled(training || isBlankMessage(ui.work.answerBuf));
    if (ImGui::Button(texts::TEACH)) teachTypedAnswer(tok, emb, model, run);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", training ? texts::TEACH_WHILE_TRAINING : texts::TEACH_HINT);
}

void drawAnswerLine(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttonWidth = ImGui::CalcTextSize(texts::TEACH).x + 2.0f * style.FramePadding.x;
    // A negative width leaves that many pixels free at the right edge, here for the button and the
    // gap before it.
    ImGui::SetNextItemWidth(-(buttonWidth + style.ItemSpacing.x));
    if (ImGui::InputTextWithHint("##answer", texts::TEACH_ANSWER, ui.work.answerBuf, sizeof ui.work.answerBuf,
                                 ImGuiInputTextFlags_EnterReturnsTrue))
        teachTypedAnswer(tok, emb, model, run);
    ImGui::SameLine();
    drawTeachButton(tok, emb, model, run);
}

bool untrainedNoteShown() { return !ui.work.modelReady; }

// A long message is cut for the one line that names it (at a character's
// start), so that the line never makes the pane scroll sideways.
std::string shortMessage(const std::string& message) {
    constexpr size_t MAX_BYTES = 40;
    if (message.size() <= MAX_BYTES) return message;
    // The byte at cut is the first one dropped; while it continues a UTF-8 character, cut moves
    // back. A two-byte letter at bytes 39 and 40 moves it from 40 to 39, dropping the letter
    // whole.
    size_t cut = MAX_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    return message.substr(0, cut) + "…";
}

}  // namespace

bool teachControlsShown() {
    if (ui.lastMessage.empty()) return false;
    return !ui.genConfident || ui.lastMessageAppend == DatasetAppend::Added;
}

float chatNotesHeight() {
    float height = 0.0f;
    if (teachControlsShown()) height += ImGui::GetFrameHeightWithSpacing();
    // One row serves both notes, since drawTeachControls draws either of them but never both.
    if (ui.work.answerWhenRunEnds || untrainedNoteShown()) height += ImGui::GetTextLineHeightWithSpacing();
    return height;
}

void drawTeachControls(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    if (teachControlsShown()) drawAnswerLine(tok, emb, model, run);
    if (ui.work.answerWhenRunEnds) ImGui::Text(texts::TEACHING, shortMessage(ui.work.taughtMessage).c_str());
    else if (untrainedNoteShown()) ImGui::TextUnformatted(texts::UNTRAINED_NETWORK);
}

bool teach(const std::string& message, const std::string& answer, const Tokenizer& tok, const Embedder& emb,
           ModelRecord& model, TrainingRun& run) {
    // Tested before the editor is touched, so a call during a run changes nothing.
    if (ui.isTraining) return false;
    const PlacedAnswer placed = placeAnswer(ui.editorBuf, sizeof ui.editorBuf, message, answer);
    if (!placed.placed) {
        setStatusLine(texts::TEACH_NO_ROOM);
        return false;
    }
    ui.work.editorCursorRequest = static_cast<int>(placed.cursor);
    ui.lastMessageAppend = DatasetAppend::Added;
    showCoverage(tok);
    // When the run does not start, the dialogue stays in the editor but no repeat of the message
    // is scheduled.
    if (!run.start(model, tok, emb)) return false;
    ui.work.taughtMessage = message;
    ui.work.answerWhenRunEnds = true;
    return true;
}

void answerTaughtMessage(const Tokenizer& tok, const Embedder& emb, ModelRecord& model) {
    // The flag is raised only after the run set isTraining, so a run that is
    // still starting never looks over; the run's thread clears isTraining at its very end.
    if (!ui.work.answerWhenRunEnds || ui.isTraining) return;
    // Lowered so that the following frames do not ask the message again.
    ui.work.answerWhenRunEnds = false;
    answerMessage(ui.work.taughtMessage, tok, emb, model);
}
