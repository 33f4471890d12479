#pragma once
// Session-wide engine settings.
namespace engine {

// Code page given to new tables whose CreateOptions::codePage is 0.
// Starts at 936 (GBK), the code page of Corvane's tables.
void setDefaultCodePage(int codePage);
int defaultCodePage();

}  // namespace engine
