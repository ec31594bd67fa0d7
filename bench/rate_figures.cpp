// Prints how well the recording rate is heard over a large corpus: espeak-ng
// voices in several languages and speeds, the speech fixtures, tones and what
// nobody tuned the hearing to, as a confusion table per class. Needs espeak-ng.
// The hearing's limits were set on the first set; the second, other voices,
// languages and speeds, was left out of that and tells how well they carry.
// With RATE_CUES=1 in the environment, also every recording's measured cues.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "rate_corpus.h"
#include "sound_files.h"
#include "test_support.h"

namespace {

using namespace sondrel;
using namespace sondrel::testing;

struct Voice {
  const char* voice;
  const char* text;
};

// Two sentences each, so that every speed gives three seconds or more.
const Voice kVoices[] = {
    {"en-us", "Please leave a message after the tone. Your call is important to us."},
    {"en-us+f3", "Thank you for calling. All of our agents are busy at the moment."},
    {"en-gb+m3", "Press one for sales, or two for the accounts department, please."},
    {"en-gb+f3", "To hear your messages, press one. To record a greeting, press two."},
    {"en+f5", "The office is closed today. Please call again tomorrow morning."},
    {"de", "Bitte hinterlassen Sie eine Nachricht. Wir rufen Sie bald zurück."},
    {"de+f2", "Vielen Dank für Ihren Anruf. Bitte warten Sie einen Moment."},
    {"fr+m3", "Veuillez laisser un message après le bip. Merci de votre appel."},
    {"fr+f2", "Tous nos conseillers sont occupés. Veuillez patienter un instant."},
    {"es+f4", "Por favor, deje su mensaje después del tono. Gracias por llamar."},
    {"es", "Nuestras oficinas están cerradas. Llame de nuevo mañana, por favor."},
    {"it+m1", "Lasciate un messaggio dopo il segnale. Grazie per la chiamata."},
    {"it+f3", "Tutti i nostri operatori sono occupati. Restate in linea, per favore."},
    {"nl", "Spreek een bericht in na de toon. Wij bellen u zo snel mogelijk terug."},
    {"pt+f1", "Deixe a sua mensagem após o sinal. Obrigado pela sua chamada."},
    {"pl+m2", "Prosimy zostawić wiadomość po sygnale. Dziękujemy za telefon."},
};
const int kSpeeds[] = {120, 170, 230};

// Held out: never looked at while the limits were set.
const Voice kHeldOutVoices[] = {
    {"en-us+f2", "Bitte hinterlassen Sie eine Nachricht nach dem Signalton. Vielen Dank."},
    {"en-us+m7", "Your account balance is forty two dollars. Press nine to repeat."},
    {"en-gb-scotland+f1", "We are sorry, the number you have dialled is not in service."},
    {"sv", "Var vänlig lämna ett meddelande efter tonen. Tack för ditt samtal."},
    {"ru+f4", "Пожалуйста, оставьте сообщение после сигнала. Спасибо за звонок."},
    {"cs+m4", "Prosím zanechte vzkaz po zaznění signálu. Děkujeme za zavolání."},
    {"pt-br+m1", "Deixe seu recado após o sinal. Retornaremos assim que possível."},
    {"tr+f5", "Lütfen sinyal sesinden sonra mesajınızı bırakın. Teşekkür ederiz."},
    {"fi+m6", "Jätä viesti äänimerkin jälkeen. Kiitos soitostasi ja hyvää päivää."},
    {"nl+f3", "Al onze medewerkers zijn in gesprek. Een ogenblik geduld alstublieft."},
    {"hu+m2", "Kérjük, hagyjon üzenetet a sípszó után. Köszönjük a hívását."},
    {"ro+f1", "Vă rugăm să lăsați un mesaj după semnal. Vă mulțumim pentru apel."},
};
const int kHeldOutSpeeds[] = {100, 160, 200, 260};

std::vector<SpeechSource> espeak_sources(const std::filesystem::path& folder,
                                         std::span<const Voice> voices, std::span<const int> speeds,
                                         std::span<const int> pitches = {}) {
  std::vector<SpeechSource> sources;
  const std::vector<int> ownPitch = {-1};
  for (const Voice& voice : voices) {
    for (const int speed : speeds) {
      for (const int pitch : pitches.empty() ? std::span<const int>(ownPitch) : pitches) {
        const std::filesystem::path wave = folder / "voice.wav";
        const std::string pitchOption = pitch < 0 ? "" : " -p " + std::to_string(pitch);
        const std::string command = std::string("espeak-ng -v '") + voice.voice + "' -s " +
                                    std::to_string(speed) + pitchOption + " -w '" + wave.string() +
                                    "' '" + voice.text + "'";
        if (std::system(command.c_str()) != 0) {
          std::fprintf(stderr, "espeak-ng failed: %s\n", command.c_str());
          std::exit(1);
        }
        int rate = 0;
        std::vector<float> samples = read_mono(wave, rate);
        sources.push_back({std::string(voice.voice) + " at " + std::to_string(speed) +
                               (pitch < 0 ? "" : ", pitch " + std::to_string(pitch)),
                           std::move(samples), rate});
      }
    }
  }
  return sources;
}

// Voices at the ends of espeak-ng's pitch range, for the attacks below.
const Voice kAttackVoices[] = {
    {"en-us", "Please leave your message after the tone. We will call you back soon."},
    {"en+f3", "Please leave your message after the tone. We will call you back soon."},
    {"de+m3", "Bitte hinterlassen Sie eine Nachricht. Wir rufen Sie bald zurück."},
    {"fr+f2", "Veuillez laisser un message après le bip. Merci de votre appel."},
};
const int kAttackSpeeds[] = {110, 175, 260};
const int kAttackPitches[] = {5, 50, 95};

// What real lines and voices do that fools one cue or both: channels a little
// wider than the standard one or high-passed at 1 kHz, a 6000 Hz recording
// behind a low-pass near 2500 Hz (whose top, read at 8000, is as empty as a
// channel's at 8000), speech slowed to three quarters or quickened by 4/3
// (deeper or higher voices than any of the voices' own), each
// at both rates through both encoder families and µ-law. Never looked at
// while the limits were set, except to find what fooled them.
std::vector<RateCase> attack_cases(const std::vector<SpeechSource>& voices) {
  struct Channel {
    const char* name;
    double lowHz;
    double highHz;
    bool only6000;
  };
  const Channel channels[] = {
      {"300-3400 Hz", 300, 3400, false}, {"300-3600 Hz", 300, 3600, false},
      {"300-3900 Hz", 300, 3900, false}, {"1000-3400 Hz", 1000, 3400, false},
      {"300-2400 Hz", 300, 2400, true},  {"50-2600 Hz", 50, 2600, true}};
  std::vector<RateCase> cases;
  struct Speed {
    const char* name;
    int numerator;
    int denominator;
  };
  const Speed speeds[] = {{"", 1, 1}, {", slowed", 3, 4}, {", quickened", 4, 3}};
  for (const SpeechSource& voice : voices) {
    for (const Speed& speed : speeds) {
      SpeechSource source = voice;
      source.rate = voice.rate * speed.numerator / speed.denominator;
      for (const Channel& channel : channels) {
        for (const int rate : {8000, 6000}) {
          if (channel.only6000 && rate != 6000) continue;
          const std::vector<std::int16_t> recorded =
              record_through(source, rate, channel.lowHz, channel.highHz, 0.5);
          const bool longEnough = recorded.size() >= static_cast<std::size_t>(3 * rate);
          for (const Coding coding : {Coding::adpcm, Coding::adpcmMultiplied, Coding::mulaw}) {
            cases.push_back({source.name + speed.name + ", " + channel.name + " at " +
                                 std::to_string(rate) + ", " + coding_name(coding),
                             longEnough ? RateClass::speech : RateClass::shortSpeech, rate,
                             through_coding(recorded, coding)});
          }
        }
      }
    }
  }
  return cases;
}

// A minute and more: one voice's sentences over and over, with pauses.
std::vector<SpeechSource> long_sources(const std::vector<SpeechSource>& sources) {
  std::vector<SpeechSource> longer;
  for (std::size_t first = 0; first < sources.size(); first += 9) {
    SpeechSource joined{sources[first].name + ", 70 s", {}, sources[first].rate};
    const auto length = static_cast<std::size_t>(70 * joined.rate);
    for (std::size_t i = 0; joined.samples.size() < length; ++i) {
      const SpeechSource& part = sources[first + i % 3];
      joined.samples.insert(joined.samples.end(), part.samples.begin(), part.samples.end());
      joined.samples.insert(joined.samples.end(), static_cast<std::size_t>(part.rate / 3), 0.0f);
    }
    longer.push_back(std::move(joined));
  }
  return longer;
}

// Every pair of equal-tempered notes (A at 440 Hz) from E4 to C sharp 7, the
// range of the standard pairs at either reading, at both rates, pulsed at
// every standard cadence as it is and scaled by 3/4 and 4/3: plain, tuned
// 0.5% flat and sharp, with a light tremolo (clean enough to pass as
// switching), and ringing on 10 ms into each gap. None is a call-progress
// tone, so any firm rate is a fault. Heard a lower note at a time, since all
// of them at once would not fit in memory.
RateSurvey cadence_attacks() {
  std::vector<double> notes;
  for (int semitone = -5; semitone <= 28; ++semitone) {
    notes.push_back(440 * std::pow(2.0, semitone / 12.0));
  }
  const std::vector<std::pair<const char*, std::vector<double>>> cadences = {
      {"ringback", {2, 4}},
      {"busy", {0.5, 0.5}},
      {"reorder", {0.25, 0.25}},
      {"UK ringing", {0.4, 0.2, 0.4, 2}}};
  struct Variant {
    const char* name;
    double detune;
    double tremoloDepth;
    double tailSeconds;
  };
  const Variant variants[] = {{"", 1, 0, 0},
                              {", 0.5% flat", 0.995, 0, 0},
                              {", 0.5% sharp", 1.005, 0, 0},
                              {", tremolo", 1, 0.2, 0},
                              {", ringing on", 1, 0, 0.01}};
  RateSurvey total;
  for (std::size_t low = 0; low < notes.size(); ++low) {
    std::vector<RateCase> cases;
    for (std::size_t high = low + 1; high < notes.size(); ++high) {
      for (const auto& [cadenceName, onOff] : cadences) {
        double cycle = 0;
        for (const double time : onOff) cycle += time;
        for (const double scale : {0.75, 1.0, 4.0 / 3}) {
          std::vector<double> times = onOff;
          for (double& time : times) time *= scale;
          for (const Variant& variant : variants) {
            for (const int rate : {8000, 6000}) {
              Pulsing pulsing{{{notes[low], notes[high]}},
                              times,
                              std::min(20.0, 3 * cycle * scale),
                              8000,
                              variant.detune,
                              6,
                              variant.tremoloDepth,
                              variant.tailSeconds};
              char name[160];
              std::snprintf(name, sizeof name, "%.1f+%.1f Hz on %s times x%.2f%s at %d", notes[low],
                            notes[high], cadenceName, scale, variant.name, rate);
              cases.push_back({name, RateClass::other, rate, pulsed(rate, pulsing)});
            }
          }
        }
      }
    }
    const RateSurvey survey = survey_rates(cases);
    for (const auto& [key, counts] : survey.table) {
      for (std::size_t heard = 0; heard < 3; ++heard) {
        for (std::size_t band = 0; band < 3; ++band) {
          total.table[key][heard][band] += counts[heard][band];
        }
      }
    }
    for (const auto& [kind, files] : survey.files) total.files[kind] += files;
    for (const auto& [kind, right] : survey.firmRight) total.firmRight[kind] += right;
    total.firmlyWrong.insert(total.firmlyWrong.end(), survey.firmlyWrong.begin(),
                             survey.firmlyWrong.end());
  }
  return total;
}

void print_table(const RateSurvey& survey) {
  std::printf("%-26s %5s | %-23s | %-23s | %7s\n", "class", "true", "heard 8000: <.9 .9 .99",
              "heard 6000: <.9 .9 .99", "unsure");
  for (const auto& [key, counts] : survey.table) {
    std::printf("%-26s %5d | %7d %7d %7d | %7d %7d %7d | %7d\n", rate_class_name(key.first),
                key.second, counts[0][0], counts[0][1], counts[0][2], counts[1][0], counts[1][1],
                counts[1][2], counts[2][0]);
  }
  for (const auto& [kind, files] : survey.files) {
    const std::size_t right = survey.firmRight.count(kind) ? survey.firmRight.at(kind) : 0;
    std::printf("%-26s %zu files, %zu named right at 0.9 or more (%.1f%%)\n", rate_class_name(kind),
                files, right, 100.0 * static_cast<double>(right) / static_cast<double>(files));
  }
  std::printf("named wrongly at 0.9 or more: %zu\n", survey.firmlyWrong.size());
  for (const std::string& wrong : survey.firmlyWrong) std::printf("  FAULT %s\n", wrong.c_str());
}

// Every class of the corpus from `voices` (and the fixtures when asked):
// speech through each coding at two levels, cut to 1 and 2 s, a minute long,
// and tones and what nobody tuned the hearing to.
std::vector<RateCase> corpus(const std::vector<SpeechSource>& voices, bool withFixtures) {
  std::vector<SpeechSource> speech = withFixtures ? fixture_speech() : std::vector<SpeechSource>{};
  speech.insert(speech.end(), voices.begin(), voices.end());
  const std::vector<Coding> all(kCodings.begin(), kCodings.end());
  // Peaks 6 dB and 35 dB under full scale: a quiet line leaves the coding's
  // noise in the top of the band.
  std::vector<RateCase> cases = speech_cases(speech, all, 0, {0.5, 0.0178});
  for (const double seconds : {1.0, 2.0}) {
    const auto cut = speech_cases(speech, {Coding::adpcm}, seconds);
    cases.insert(cases.end(), cut.begin(), cut.end());
  }
  const auto longer = long_sources(voices);
  for (const SpeechSource& source : longer) {
    for (const int rate : {8000, 6000}) {
      cases.push_back({source.name + " at " + std::to_string(rate), RateClass::speech, rate,
                       through_coding(record(source, rate, false), Coding::adpcm)});
    }
  }
  if (withFixtures) {
    const auto tones = tone_cases(all);
    cases.insert(cases.end(), tones.begin(), tones.end());
  }
  const auto adversarial = adversarial_cases(speech);
  cases.insert(cases.end(), adversarial.begin(), adversarial.end());
  return cases;
}

void report(const char* set, const std::vector<RateCase>& cases) {
  if (std::getenv("RATE_CUES") != nullptr) {
    for (const RateCase& recording : cases) {
      const RateCues cues = measure_rate_cues(recording.samples);
      const RateGuess guess = judge_rate(cues);
      std::printf("%s %d %s | %s | %s | heard %d %.2f\n", set, recording.trueRate,
                  rate_class_name(recording.kind), recording.name.c_str(), describe(cues).c_str(),
                  guess.rate.value_or(0), guess.confidence);
    }
  }
  std::printf("== Rate hearing, %s: %zu recordings (true rate x heard rate x confidence)\n", set,
              cases.size());
  print_table(survey_rates(cases));
}

}  // namespace

int main() {
  const TemporaryDirectory folder;
  report("tuned on", corpus(espeak_sources(folder.path(), kVoices, kSpeeds), true));
  report("held out", corpus(espeak_sources(folder.path(), kHeldOutVoices, kHeldOutSpeeds), false));
  report("attacks",
         attack_cases(espeak_sources(folder.path(), kAttackVoices, kAttackSpeeds, kAttackPitches)));
  std::printf("== Rate hearing, cadence attacks (true rate x heard rate x confidence)\n");
  print_table(cadence_attacks());
  return 0;
}
