/*
 * Holds one self-contained HTML page with a text input, a click counter, an animated dot and
 * enough height to scroll; Studio::create hands it to the host as the first web page.
 */
#include "lab/test_page.h"

namespace lab {

// Adjacent literals join with nothing between them, so the page has no line breaks and any space
// needed must be inside the quotes. The view points at static storage and stays valid for the
// whole run. The script comes last because it looks up the count button, which must already exist.
const std::string_view kTestPage =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><style>"
    "body{font:18px system-ui,sans-serif;color:#29493e;background:#fffdf5;max-width:740px;margin:56px auto;"
    "padding:24px}"
    "h1{font-size:38px}"
    "button,input{font:inherit;padding:12px;border:1px solid #b8cbb8;border-radius:8px}"
    "button{background:#28785e;color:#fff;cursor:pointer}"
    "section{margin:28px 0;padding:24px;border:1px solid #d5e3d0;border-radius:12px}"
    "#ball{width:44px;height:44px;background:#d8ab56;border-radius:50%;"
    "animation:slide 3s ease-in-out infinite alternate}"
    "@keyframes slide{to{transform:translateX(500px)}}"
    "small{color:#728578}p{line-height:1.8}"
    "</style></head><body>"
    "<small>QuroClass 原生媒体实验室 · 内嵌网页</small>"
    "<h1>网页素材，也能在课堂内操作</h1>"
    "<p>这是内嵌网页测试：输入、点击、动画和滚动都由 WebKit 原生处理。</p>"
    "<section><label>学生回答 <input id=\"answer\" placeholder=\"试试输入中文\"></label>"
    "<p><button id=\"count\">点击互动</button> <b id=\"result\">0</b> 次</p></section>"
    "<section><div id=\"ball\"></div><p>移动圆点用于检查动画与窗口缩放。</p></section>"
    "<section><h2>滚动测试</h2><p>继续向下滚动。切换到 PDF 后再返回，页面状态应保留。</p>"
    "<div style=\"height:360px\"></div><p id=\"bottom\">已到达页面底部。</p></section>"
    "<script>document.getElementById('count').onclick=function(){"
    "var r=document.getElementById('result');r.textContent=String(Number(r.textContent)+1);};</script>"
    "</body></html>";

}  // namespace lab
