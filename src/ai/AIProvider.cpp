/*
 * Supplies the fixed list of endpoint presets, each an id, a display name, a base URL, a model and
 * a hint about the key.
 */
#include "ai/AIProvider.h"

const QList<AIProvider>& AIProvider::all() {
    // Built on the first call and shared afterwards, so callers may hold the reference while the
    // program runs. Initialisers follow the struct's field order.
    static const QList<AIProvider> presets{
        {QStringLiteral("doubao"), QStringLiteral("豆包方舟"),
         QStringLiteral("https://ark.cn-beijing.volces.com/api/v3"),
         QStringLiteral("doubao-seed-1-6"), QStringLiteral("火山方舟控制台的 API Key")},
        {QStringLiteral("deepseek"), QStringLiteral("DeepSeek"),
         QStringLiteral("https://api.deepseek.com/v1"), QStringLiteral("deepseek-chat"),
         QStringLiteral("sk- 开头")},
        {QStringLiteral("openai"), QStringLiteral("OpenAI"),
         QStringLiteral("https://api.openai.com/v1"), QStringLiteral("gpt-4o-mini"),
         QStringLiteral("sk- 开头")},
        {QStringLiteral("ollama"), QStringLiteral("本地 Ollama"),
         QStringLiteral("http://127.0.0.1:11434/v1"), QStringLiteral("qwen2.5"),
         QStringLiteral("本地模型可留空")},
    };
    return presets;
}
