// A save's or resource's type as words: "youtube_video" reads "YouTube Video", "ig_reel"
// "Instagram Reel", "voice_note" "Voice Note". Underscores become spaces, each word is
// capitalised, and the names that are spelt their own way (YouTube, TikTok, TV, PDF ...) keep
// that spelling. Every view that shows a type as text writes it here. Any thread.
#pragma once

#include <QString>

namespace mivo {

QString typeWords(const QString& type);

}  // namespace mivo
