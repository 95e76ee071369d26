<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Alerts</name>
    <message>
        <source>OK</source>
        <translation>好</translation>
    </message>
    <message>
        <source>Something went wrong</source>
        <translation>出错了</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>AppAppearance</name>
    <message>
        <source>System</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>浅色</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
</context>
<context>
    <name>DisplayUnits</name>
    <message>
        <source>1 byte</source>
        <translation>1 字节</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>%1s</source>
        <comment>seconds</comment>
        <translation>%1秒</translation>
    </message>
    <message>
        <source>%1m %2s</source>
        <comment>minutes and seconds</comment>
        <translation>%1分%2秒</translation>
    </message>
    <message>
        <source>%1m</source>
        <comment>minutes</comment>
        <translation>%1分钟</translation>
    </message>
    <message>
        <source>%1h %2m</source>
        <comment>hours and minutes</comment>
        <translation>%1小时%2分</translation>
    </message>
    <message>
        <source>%1h</source>
        <comment>hours</comment>
        <translation>%1小时</translation>
    </message>
</context>
<context>
    <name>DownloadPlanner</name>
    <message>
        <source>“%1” was not downloaded: its name would place the file outside the download folder.</source>
        <translation>未下载“%1”：它的名称会把文件放到下载文件夹之外。</translation>
    </message>
    <message>
        <source>These %1 objects were not downloaded: their names would place the files outside the download folder.</source>
        <translation>这 %1 个对象未下载：它们的名称会把文件放到下载文件夹之外。</translation>
    </message>
</context>
<context>
    <name>Keychain</name>
    <message>
        <source>No keyring is available to keep the secret access keys (%1). Start the desktop&apos;s Secret Service, such as GNOME Keyring, KWallet or KeePassXC, and try again.</source>
        <translation>没有可用于保存秘密访问密钥的密钥环（%1）。请启动桌面的 Secret Service（如 GNOME Keyring、KWallet 或 KeePassXC）后重试。</translation>
    </message>
    <message>
        <source>The keyring item “%1” does not hold readable secrets, so it was left unchanged. Remove it with the desktop&apos;s password manager to start over.</source>
        <translation>密钥环条目“%1”中没有可读取的密钥，因此未做更改。请用桌面的密码管理器删除它后重新开始。</translation>
    </message>
    <message>
        <source>The secrets could not be encoded.</source>
        <translation>无法编码这些密钥。</translation>
    </message>
    <message>
        <source>The keyring is locked, so the secret access keys cannot be read or changed. Unlock it with the desktop&apos;s password manager and try again.</source>
        <translation>密钥环已锁定，无法读取或更改秘密访问密钥。请用桌面的密码管理器解锁后重试。</translation>
    </message>
    <message>
        <source>The keyring does not answer. Try again once the desktop&apos;s password manager responds.</source>
        <translation>密钥环没有响应。请在桌面的密码管理器响应后重试。</translation>
    </message>
</context>
<context>
    <name>KeychainError</name>
    <message>
        <source>Keychain error %1</source>
        <translation>密钥环错误 %1</translation>
    </message>
</context>
<context>
    <name>NetworkFailureText</name>
    <message>
        <source>The server did not answer in time.</source>
        <translation>服务器未及时响应。</translation>
    </message>
    <message numerus="yes">
        <source>The server did not answer in %n seconds.</source>
        <translation>
            <numerusform>服务器在 %n 秒内没有响应。</numerusform>
        </translation>
    </message>
    <message>
        <source>The server refused the connection.</source>
        <translation>服务器拒绝了连接。</translation>
    </message>
    <message>
        <source>The server could not be reached; check the network connection.</source>
        <translation>无法连接到服务器；请检查网络连接。</translation>
    </message>
    <message>
        <source>The server&apos;s name could not be looked up; check the network connection.</source>
        <translation>无法解析服务器的名称；请检查网络连接。</translation>
    </message>
    <message>
        <source>The proxy server could not be reached or refused the request.</source>
        <translation>无法连接到代理服务器，或代理服务器拒绝了请求。</translation>
    </message>
    <message>
        <source>A secure connection to the server could not be made.</source>
        <translation>无法与服务器建立安全连接。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate could not be verified.</source>
        <translation>无法验证服务器的证书。</translation>
    </message>
    <message>
        <source>The connection to the server was lost.</source>
        <translation>与服务器的连接已断开。</translation>
    </message>
    <message>
        <source>Network error: %1</source>
        <translation>网络错误：%1</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message numerus="yes">
        <source>%n failed.</source>
        <translation>
            <numerusform>%n 个失败。</numerusform>
        </translation>
    </message>
    <message>
        <source>The link is on the clipboard.</source>
        <translation>链接已复制到剪贴板。</translation>
    </message>
    <message numerus="yes">
        <source>Uploaded %n files</source>
        <translation>
            <numerusform>已上传 %n 个文件</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Downloaded %n files</source>
        <translation>
            <numerusform>已下载 %n 个文件</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PastedFiles</name>
    <message>
        <source>Couldn&apos;t write “%1”: %2</source>
        <translation>无法写入“%1”：%2</translation>
    </message>
    <message>
        <source>Not a folder</source>
        <translation>不是文件夹</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>The disk is read-only</source>
        <translation>磁盘为只读</translation>
    </message>
    <message>
        <source>The disk is full</source>
        <translation>磁盘已满</translation>
    </message>
    <message>
        <source>Couldn&apos;t create the folder “%1”: %2</source>
        <translation>无法创建文件夹“%1”：%2</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>1 hour</source>
        <translation>1 小时</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 天</translation>
    </message>
    <message>
        <source>7 days</source>
        <translation>7 天</translation>
    </message>
</context>
<context>
    <name>PreviewCache</name>
    <message>
        <source>Can&apos;t create the folder “%1”: %2</source>
        <translation>无法创建文件夹“%1”：%2</translation>
    </message>
</context>
<context>
    <name>PreviewRules</name>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>文稿</translation>
    </message>
    <message>
        <source>Can&apos;t read “%1”: %2</source>
        <translation>无法读取“%1”：%2</translation>
    </message>
</context>
<context>
    <name>QDialog</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>QMainWindow</name>
    <message>
        <source>New Window</source>
        <translation>新建窗口</translation>
    </message>
    <message>
        <source>Add Account…</source>
        <translation>添加账户…</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>设置…</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>关闭窗口</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Show Sidebar</source>
        <translation>显示侧边栏</translation>
    </message>
    <message>
        <source>Show Transfers</source>
        <translation>显示传输</translation>
    </message>
    <message>
        <source>Reload All Buckets</source>
        <translation>重新加载所有存储桶</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>检查更新…</translation>
    </message>
    <message>
        <source>About Vandrel</source>
        <translation>关于 Vandrel</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>显示(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Show Toolbar Labels</source>
        <translation>显示工具栏文字</translation>
    </message>
</context>
<context>
    <name>TransferDetail</name>
    <message>
        <source>Waiting · %1</source>
        <translation>等待中 · %1</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/秒</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>剩余 %1</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>在文件夹中显示</translation>
    </message>
    <message>
        <source>Waiting for the server…</source>
        <translation>正在等待服务器…</translation>
    </message>
    <message>
        <source>Done · %1</source>
        <translation>完成 · %1</translation>
    </message>
    <message>
        <source>Interrupted · %1</source>
        <translation>已中断 · %1</translation>
    </message>
    <message>
        <source>Interrupted · %1 of %2</source>
        <translation>已中断 · %1 / %2</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
</context>
<context>
    <name>UploadConflicts</name>
    <message>
        <source>“%1” already exists in “%2”.</source>
        <translation>“%2”中已存在“%1”。</translation>
    </message>
    <message numerus="yes">
        <source>%n items already exist in “%1”.</source>
        <translation>
            <numerusform>“%1”中已存在 %n 个项目。</numerusform>
        </translation>
    </message>
    <message>
        <source>Replace the objects there, keep both by uploading under new names, or skip these files.</source>
        <translation>可以替换那里的对象、以新名称上传以保留两者，或跳过这些文件。</translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation>保留两者</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>UploadPlan</name>
    <message>
        <source>Not uploaded: the path “%1” is not valid UTF-8, which object keys must be.</source>
        <translation>未上传：路径“%1”不是有效的 UTF-8，而对象键必须是。</translation>
    </message>
    <message>
        <source>Not uploaded: the name “%1” is not valid UTF-8, which object keys must be.</source>
        <translation>未上传：名称“%1”不是有效的 UTF-8，而对象键必须是。</translation>
    </message>
    <message>
        <source>Not uploaded: could not read “%1”: %2</source>
        <translation>未上传：无法读取“%1”：%2</translation>
    </message>
</context>
<context>
    <name>vandrel::AboutPane</name>
    <message>
        <source>A desktop client for Cloudflare R2 object storage. Free software under the GNU General Public License, version 3 or later.</source>
        <translation>Cloudflare R2 对象存储的桌面客户端。以 GNU 通用公共许可证第 3 版或更高版本发布的自由软件。</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>自动检查更新</translation>
    </message>
    <message>
        <source>Last checked</source>
        <translation>上次检查</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>立即检查</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>链接</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>网站</translation>
    </message>
    <message>
        <source>Version %1 (%2)</source>
        <translation>版本 %1 (%2)</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>从未</translation>
    </message>
    <message>
        <source>This build has no update feed. Updates come from where you got Vandrel, such as your distribution&apos;s packages.</source>
        <translation>此版本没有更新源。更新来自您获取 Vandrel 的渠道，例如发行版的软件包。</translation>
    </message>
</context>
<context>
    <name>vandrel::AccountForm</name>
    <message>
        <source>Add Account</source>
        <translation>添加账户</translation>
    </message>
    <message>
        <source>Edit Account</source>
        <translation>编辑账户</translation>
    </message>
    <message>
        <source>Personal</source>
        <translation>个人</translation>
    </message>
    <message>
        <source>32-character ID from the dashboard</source>
        <translation>控制台中的 32 位 ID</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>European Union</source>
        <translation>欧盟</translation>
    </message>
    <message>
        <source>FedRAMP</source>
        <translation>FedRAMP</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Account ID</source>
        <translation>账户 ID</translation>
    </message>
    <message>
        <source>Jurisdiction</source>
        <translation>管辖区</translation>
    </message>
    <message>
        <source>S3 credentials of an R2 API token</source>
        <translation>R2 API 令牌的 S3 凭据</translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation>保持不变</translation>
    </message>
    <message>
        <source>Access Key ID</source>
        <translation>访问密钥 ID</translation>
    </message>
    <message>
        <source>Secret Access Key</source>
        <translation>秘密访问密钥</translation>
    </message>
    <message>
        <source>After creating a token, Cloudflare shows a Token value, an Access Key ID and a Secret Access Key. Copy the last two; the Token value isn&apos;t used here.</source>
        <translation>创建令牌后，Cloudflare 会显示令牌值、访问密钥 ID 和秘密访问密钥。请复制后两项；这里不使用令牌值。</translation>
    </message>
    <message>
        <source>Create a token in R2 → Manage API tokens</source>
        <translation>在 R2 中创建令牌 → 管理 API 令牌</translation>
    </message>
    <message>
        <source>Optional, e.g. photos, backups</source>
        <translation>可选，例如 photos, backups</translation>
    </message>
    <message>
        <source>Buckets</source>
        <translation>存储桶</translation>
    </message>
    <message>
        <source>Needed when the token is scoped to specific buckets, since it can&apos;t list them. Separate names with commas.</source>
        <translation>当令牌仅限特定存储桶时需要填写，因为它无法列出存储桶。多个名称用逗号分隔。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message numerus="yes">
        <source>%n buckets</source>
        <translation>
            <numerusform>%n 个存储桶</numerusform>
        </translation>
    </message>
    <message>
        <source>This token can&apos;t list buckets. Enter the buckets it can access.</source>
        <translation>此令牌无法列出存储桶。请输入它可以访问的存储桶。</translation>
    </message>
    <message>
        <source>Required</source>
        <translation>必填</translation>
    </message>
    <message>
        <source>Buckets Not Found</source>
        <translation>找不到存储桶</translation>
    </message>
    <message>
        <source>The account was saved, but these buckets don&apos;t exist: %1. Remove them from the sidebar if you no longer need them.</source>
        <translation>账户已保存，但这些存储桶不存在：%1。如果不再需要，请将它们从边栏中移除。</translation>
    </message>
</context>
<context>
    <name>vandrel::AccountFormStatusView</name>
    <message>
        <source>Connecting…</source>
        <translation>正在连接…</translation>
    </message>
</context>
<context>
    <name>vandrel::AccountHeaderRow</name>
    <message>
        <source>Account Actions</source>
        <translation>账户操作</translation>
    </message>
    <message>
        <source>Reloading buckets</source>
        <translation>正在重新载入存储桶</translation>
    </message>
</context>
<context>
    <name>vandrel::AccountStore</name>
    <message>
        <source>The secret access key is missing. Edit the account to add it.</source>
        <translation>缺少秘密访问密钥。请编辑账户以添加。</translation>
    </message>
    <message>
        <source>An unknown error occurred.</source>
        <translation>发生未知错误。</translation>
    </message>
    <message>
        <source>Access denied: this token can&apos;t list buckets, which is normal for one scoped to specific buckets. Add a bucket by name.</source>
        <translation>访问被拒绝：此令牌无法列出存储桶，限定于特定存储桶的令牌通常如此。请按名称添加存储桶。</translation>
    </message>
    <message>
        <source>HTTP %1</source>
        <translation>HTTP %1</translation>
    </message>
    <message>
        <source>Unexpected response: %1</source>
        <translation>意外的响应：%1</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Access denied: this token may not list this folder. The service said: %1</source>
        <translation>访问被拒绝：此令牌无权列出此文件夹。服务返回：%1</translation>
    </message>
    <message>
        <source>Access denied: this token may not do this. The service said: %1</source>
        <translation>访问被拒绝：此令牌无权执行此操作。服务返回：%1</translation>
    </message>
    <message>
        <source>The account could not be removed. %1</source>
        <translation>无法移除该账户。%1</translation>
    </message>
    <message>
        <source>The account was removed, but its secret access key may still be stored in the keyring: %1</source>
        <translation>账户已移除，但其秘密访问密钥可能仍保存在密钥环中：%1</translation>
    </message>
    <message>
        <source>The accounts could not be saved: the file “%1” cannot be written.</source>
        <translation>无法保存账户：文件“%1”无法写入。</translation>
    </message>
    <message>
        <source>%1 — this token may not upload to this bucket.</source>
        <translation>%1 — 此令牌无权上传到此存储桶。</translation>
    </message>
    <message>
        <source>%1 — this token may not download from this bucket.</source>
        <translation>%1 — 此令牌无权从此存储桶下载。</translation>
    </message>
    <message>
        <source>The uploaded data does not match the local file.</source>
        <translation>上传的数据与本地文件不一致。</translation>
    </message>
    <message>
        <source>The downloaded data does not match the object.</source>
        <translation>下载的数据与对象不一致。</translation>
    </message>
</context>
<context>
    <name>vandrel::AccountsPane</name>
    <message>
        <source>No accounts</source>
        <translation>没有账户</translation>
    </message>
    <message>
        <source>Add Account</source>
        <translation>添加账户</translation>
    </message>
    <message>
        <source>Remove Account</source>
        <translation>移除账户</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>编辑…</translation>
    </message>
    <message>
        <source>Remove “%1”?</source>
        <translation>移除“%1”？</translation>
    </message>
    <message>
        <source>Its secret access key is deleted from the keyring. Files in R2 aren&apos;t touched.</source>
        <translation>它的秘密访问密钥将从密钥环中删除。R2 中的文件不受影响。</translation>
    </message>
    <message>
        <source>Remove Account?</source>
        <translation>移除账户？</translation>
    </message>
</context>
<context>
    <name>vandrel::AppDelegate</name>
    <message>
        <source>Open a bucket first</source>
        <translation>请先打开一个存储桶</translation>
    </message>
    <message>
        <source>Files opened with Vandrel upload to the folder shown in the window.</source>
        <translation>用 Vandrel 打开的文件会上传到窗口中显示的文件夹。</translation>
    </message>
</context>
<context>
    <name>vandrel::BrowserModel</name>
    <message>
        <source>%1 not deleted, e.g. %2: %3</source>
        <translation>%1 个未删除，例如 %2：%3</translation>
    </message>
    <message>
        <source>“%1” was copied, but “%2” could not be removed: %3</source>
        <translation>已复制“%1”，但无法移除“%2”：%3</translation>
    </message>
</context>
<context>
    <name>vandrel::BrowserStatusBar</name>
    <message>
        <source>Load More</source>
        <translation>加载更多</translation>
    </message>
    <message>
        <source> (more available)</source>
        <translation>（还有更多）</translation>
    </message>
    <message>
        <source>Couldn&apos;t load more: %1</source>
        <translation>无法加载更多：%1</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <comment>folder count, object count</comment>
        <translation>%1，%2</translation>
    </message>
    <message numerus="yes">
        <source>%n folders</source>
        <translation>
            <numerusform>%n 个文件夹</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n objects</source>
        <translation>
            <numerusform>%n 个对象</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> · %n selected</source>
        <translation>
            <numerusform> · 已选择 %n 个</numerusform>
        </translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation>正在载入…</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stop searching; the items found so far stay</source>
        <translation>停止搜索；已找到的项目会保留</translation>
    </message>
    <message>
        <source>%1 s</source>
        <comment>seconds, with one decimal</comment>
        <translation>%1 秒</translation>
    </message>
    <message numerus="yes">
        <source>%Ln found</source>
        <comment>matches of a search</comment>
        <translation>
            <numerusform>找到 %Ln 项</numerusform>
        </translation>
    </message>
    <message>
        <source>Searching… %1 · %2</source>
        <comment>keys looked at, matches found</comment>
        <translation>正在搜索… %1 · %2</translation>
    </message>
    <message numerus="yes">
        <source>%Ln keys looked at</source>
        <translation>
            <numerusform>已查看 %Ln 个键</numerusform>
        </translation>
    </message>
    <message>
        <source>Search failed</source>
        <translation>搜索失败</translation>
    </message>
    <message>
        <source>%1 in %2 (%3)</source>
        <comment>matches found, keys looked at, time taken</comment>
        <translation>%2中%1（%3）</translation>
    </message>
    <message numerus="yes">
        <source>%Ln keys</source>
        <comment>looked at by a search</comment>
        <translation>
            <numerusform>%Ln 个键</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopped: %1</source>
        <comment>what a stopped search found</comment>
        <translation>已停止：%1</translation>
    </message>
    <message>
        <source>Some keys couldn&apos;t be searched: %1</source>
        <translation>部分键无法搜索：%1</translation>
    </message>
</context>
<context>
    <name>vandrel::BrowserTableModel</name>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>修改日期</translation>
    </message>
    <message>
        <source>Open “%1” with this item selected</source>
        <translation>打开“%1”并选中此项</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
</context>
<context>
    <name>vandrel::BrowserView</name>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Enclosing Folder</source>
        <translation>上级文件夹</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>重新加载</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>Upload files or folders</source>
        <translation>上传文件或文件夹</translation>
    </message>
    <message>
        <source>Upload Files…</source>
        <translation>上传文件…</translation>
    </message>
    <message>
        <source>Upload Folder…</source>
        <translation>上传文件夹…</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>新建文件夹</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>重命名…</translation>
    </message>
    <message>
        <source>Copy Link</source>
        <translation>复制链接</translation>
    </message>
    <message>
        <source>Copy Key</source>
        <translation>复制键</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>筛选</translation>
    </message>
    <message>
        <source>Can&apos;t Load This Folder</source>
        <translation>无法加载此文件夹</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Empty Folder</source>
        <translation>空文件夹</translation>
    </message>
    <message>
        <source>Drop files here to upload them.</source>
        <translation>将文件拖放到这里即可上传。</translation>
    </message>
    <message>
        <source>Filter this folder</source>
        <translation>筛选此文件夹</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>Hide Preview</source>
        <translation>隐藏预览</translation>
    </message>
    <message>
        <source>Show Preview</source>
        <translation>显示预览</translation>
    </message>
    <message>
        <source>Copy Public Link</source>
        <translation>复制公开链接</translation>
    </message>
    <message>
        <source>Copy Signed Link</source>
        <translation>复制签名链接</translation>
    </message>
    <message>
        <source>Expires in %1</source>
        <translation>%1后过期</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>删除…</translation>
    </message>
    <message>
        <source>Link copied</source>
        <translation>链接已复制</translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation>删除“%1”？</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n items?</source>
        <translation>
            <numerusform>删除 %n 个项目？</numerusform>
        </translation>
    </message>
    <message>
        <source>Everything inside the selected folders is deleted too. This can&apos;t be undone.</source>
        <translation>所选文件夹中的所有内容也会被删除。此操作无法撤销。</translation>
    </message>
    <message>
        <source>This can&apos;t be undone.</source>
        <translation>此操作无法撤销。</translation>
    </message>
    <message numerus="yes">
        <source>Deleted %n objects</source>
        <translation>
            <numerusform>已删除 %n 个对象</numerusform>
        </translation>
    </message>
    <message>
        <source>Download Here</source>
        <translation>下载到这里</translation>
    </message>
    <message>
        <source>“%1” already exists in “%2”.</source>
        <translation>“%2”中已有“%1”。</translation>
    </message>
    <message numerus="yes">
        <source>%n files already exist in “%1”.</source>
        <translation>
            <numerusform>“%1”中已有 %n 个同名文件。</numerusform>
        </translation>
    </message>
    <message>
        <source>Keep both by saving the downloads under new names, or replace the files there.</source>
        <translation>可以用新名称保存下载的文件以保留两者，也可以替换那里的文件。</translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation>保留两者</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Upload Folder</source>
        <translation>上传文件夹</translation>
    </message>
    <message>
        <source>Upload Files</source>
        <translation>上传文件</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>创建</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Renaming copies the object to the new name and deletes the old one.</source>
        <translation>重命名会将对象复制到新名称，然后删除旧对象。</translation>
    </message>
    <message>
        <source>“%1” already exists. Replace it?</source>
        <translation>“%1”已存在。要替换它吗？</translation>
    </message>
    <message>
        <source>Renaming onto it replaces that object with this one. This can&apos;t be undone.</source>
        <translation>重命名为该名称会用此对象替换那个对象。此操作无法撤销。</translation>
    </message>
    <message>
        <source>Go to Folder…</source>
        <translation>前往文件夹…</translation>
    </message>
    <message>
        <source>“%1” is another bucket. Choose it in the sidebar, then go to the folder.</source>
        <translation>“%1”是另一个存储桶。请先在边栏中选择它，再前往该文件夹。</translation>
    </message>
    <message>
        <source>Delete Item?</source>
        <translation>删除项目？</translation>
    </message>
    <message>
        <source>Delete Items?</source>
        <translation>删除多个项目？</translation>
    </message>
    <message>
        <source>Some Items Not Downloaded</source>
        <translation>部分项目未下载</translation>
    </message>
    <message>
        <source>Replace File?</source>
        <translation>替换文件？</translation>
    </message>
    <message>
        <source>Replace Files?</source>
        <translation>替换多个文件？</translation>
    </message>
    <message>
        <source>A name can&apos;t contain “/”: renaming keeps the object in its folder.</source>
        <translation>名称不能包含“/”：重命名会让对象留在原文件夹中。</translation>
    </message>
    <message>
        <source>Show in Enclosing Folder</source>
        <translation>在所在文件夹中显示</translation>
    </message>
    <message>
        <source>Search All Folders Below</source>
        <translation>搜索下方所有文件夹</translation>
    </message>
    <message>
        <source>Search all folders below this one for the name (Enter)</source>
        <translation>在此文件夹下方的所有文件夹中按名称搜索（Enter）</translation>
    </message>
    <message>
        <source>No Matches</source>
        <translation>没有匹配项</translation>
    </message>
    <message>
        <source>Show Folder</source>
        <translation>显示文件夹</translation>
    </message>
    <message>
        <source>Can&apos;t Search This Folder</source>
        <translation>无法搜索此文件夹</translation>
    </message>
    <message>
        <source>Type to filter this folder; press Enter to search all folders below it by name</source>
        <translation>输入以筛选此文件夹；按 Enter 键按名称搜索其下方的所有文件夹</translation>
    </message>
    <message>
        <source>Nothing below “%1” has a name like “%2”.</source>
        <translation>“%1”下方没有名称类似“%2”的项目。</translation>
    </message>
</context>
<context>
    <name>vandrel::BucketNameDialog</name>
    <message>
        <source>Bucket name</source>
        <translation>存储桶名称</translation>
    </message>
    <message>
        <source>Create Bucket</source>
        <translation>创建存储桶</translation>
    </message>
    <message>
        <source>Add Bucket by Name</source>
        <translation>按名称添加存储桶</translation>
    </message>
    <message>
        <source>3–63 lowercase letters, numbers and hyphens.</source>
        <translation>3–63 个小写字母、数字和连字符。</translation>
    </message>
    <message>
        <source>For tokens that can only see some buckets.</source>
        <translation>适用于只能访问部分存储桶的令牌。</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>创建</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
</context>
<context>
    <name>vandrel::DetailPane</name>
    <message>
        <source>Connect Cloudflare R2</source>
        <translation>连接 Cloudflare R2</translation>
    </message>
    <message>
        <source>Add an account with an R2 API token to browse your buckets.</source>
        <translation>使用 R2 API 令牌添加账户，即可浏览你的存储桶。</translation>
    </message>
    <message>
        <source>Add Account…</source>
        <translation>添加账户…</translation>
    </message>
    <message>
        <source>Choose a Bucket</source>
        <translation>选择存储桶</translation>
    </message>
    <message>
        <source>Pick a bucket in the sidebar.</source>
        <translation>在侧边栏中选择一个存储桶。</translation>
    </message>
    <message>
        <source>Secret Access Key Missing</source>
        <translation>缺少秘密访问密钥</translation>
    </message>
    <message>
        <source>The keyring holds no secret access key for this account, so its buckets can&apos;t be opened. Edit the account to enter it again.</source>
        <translation>密钥环中没有此账户的秘密访问密钥，因此无法打开它的存储桶。请编辑账户重新输入。</translation>
    </message>
    <message>
        <source>Edit Account…</source>
        <translation>编辑账户…</translation>
    </message>
    <message>
        <source>Waiting for the keyring…</source>
        <translation>正在等待密钥环…</translation>
    </message>
    <message>
        <source>The secret access keys are read from the desktop&apos;s keyring. Unlock it if it asks.</source>
        <translation>机密访问密钥从桌面的密钥环中读取。如有提示，请将其解锁。</translation>
    </message>
</context>
<context>
    <name>vandrel::DropOverlay</name>
    <message>
        <source>Upload to %1</source>
        <translation>上传到 %1</translation>
    </message>
</context>
<context>
    <name>vandrel::GeneralPane</name>
    <message>
        <source>System</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>Takes effect the next time Vandrel opens.</source>
        <translation>下次打开 Vandrel 时生效。</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>网络</translation>
    </message>
    <message>
        <source>Use system proxy</source>
        <translation>使用系统代理</translation>
    </message>
    <message>
        <source>Off connects to R2 directly, which is usually faster for large uploads. A VPN or a proxy app in enhanced (TUN) mode still carries the traffic; add a DIRECT rule for %1 there.</source>
        <translation>关闭时直接连接 R2，上传大文件通常更快。VPN 或处于增强（TUN）模式的代理应用仍会接管流量；请在其中为 %1 添加 DIRECT 规则。</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>链接</translation>
    </message>
    <message>
        <source>Signed links expire after</source>
        <translation>签名链接的有效期</translation>
    </message>
    <message>
        <source>Buckets with a public domain get permanent links instead. Set one from the bucket&apos;s menu in the sidebar.</source>
        <translation>设置了公共域名的存储桶会改用永久链接。可在侧边栏中存储桶的菜单里设置。</translation>
    </message>
    <message>
        <source>Safety</source>
        <translation>安全</translation>
    </message>
    <message>
        <source>Confirm before deleting</source>
        <translation>删除前确认</translation>
    </message>
</context>
<context>
    <name>vandrel::InstanceServer</name>
    <message>
        <source>Cannot create the folder %1: %2.</source>
        <translation>无法创建文件夹 %1：%2。</translation>
    </message>
    <message>
        <source>Cannot read the folder %1: %2.</source>
        <translation>无法读取文件夹 %1：%2。</translation>
    </message>
    <message>
        <source>%1 is not a folder.</source>
        <translation>%1 不是文件夹。</translation>
    </message>
    <message>
        <source>The folder %1 belongs to another user.</source>
        <translation>文件夹 %1 属于其他用户。</translation>
    </message>
    <message>
        <source>Other users may enter the folder %1 (mode %2).</source>
        <translation>其他用户可以进入文件夹 %1（权限 %2）。</translation>
    </message>
    <message>
        <source>Cannot create the lock file in %1.</source>
        <translation>无法在 %1 中创建锁文件。</translation>
    </message>
    <message>
        <source>Vandrel is running but does not answer.</source>
        <translation>Vandrel 正在运行，但没有响应。</translation>
    </message>
</context>
<context>
    <name>vandrel::LoadingRow</name>
    <message>
        <source>Loading buckets…</source>
        <translation>正在加载存储桶…</translation>
    </message>
</context>
<context>
    <name>vandrel::MainWindow</name>
    <message>
        <source>Toolbar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>About Vandrel</source>
        <translation>关于 Vandrel</translation>
    </message>
    <message>
        <source>Version %1 (%2)</source>
        <translation>版本 %1 (%2)</translation>
    </message>
    <message>
        <source>A desktop client for Cloudflare R2 object storage.</source>
        <translation>Cloudflare R2 对象存储的桌面客户端。</translation>
    </message>
</context>
<context>
    <name>vandrel::NameDialog</name>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>vandrel::PathBar</name>
    <message>
        <source>Folder or key, as photos/2024/ or r2://bucket/key</source>
        <translation>文件夹或键，例如 photos/2024/ 或 r2://bucket/key</translation>
    </message>
    <message>
        <source>Go to Folder</source>
        <translation>前往文件夹</translation>
    </message>
</context>
<context>
    <name>vandrel::PinButtonRow</name>
    <message>
        <source>Add Bucket by Name…</source>
        <translation>按名称添加存储桶…</translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewBox</name>
    <message>
        <source>Too large to show here. Use Preview to open it in its own window.</source>
        <translation>文件太大，无法在此显示。请使用“预览”在单独的窗口中打开。</translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewController</name>
    <message>
        <source>Download “%1”?</source>
        <translation>下载“%1”？</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>There isn&apos;t enough free space to preview “%1”: it needs %2, %3 are free.</source>
        <translation>可用空间不足，无法预览“%1”：需要 %2，可用 %3。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>“%1” is %2. The preview downloads all of it before showing it.</source>
        <translation>“%1”大小为 %2。预览会先下载整个文件再显示。</translation>
    </message>
    <message>
        <source>Downloading “%1” for preview…</source>
        <translation>正在下载“%1”以供预览…</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>Downloading “%1” for preview…
%2 of %3</source>
        <translation>正在下载“%1”以供预览…
%2 / %3</translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewDetails</name>
    <message>
        <source>Kind</source>
        <translation>种类</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>修改日期</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>键</translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewOverlay</name>
    <message>
        <source>Preparing preview…</source>
        <translation>正在准备预览…</translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewPane</name>
    <message>
        <source>No Selection</source>
        <translation>未选择项目</translation>
    </message>
    <message>
        <source>Select a file to preview it.</source>
        <translation>选择一个文件以预览。</translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewSingle</name>
    <message>
        <source>Copy Link</source>
        <translation>复制链接</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewSummary</name>
    <message numerus="yes">
        <source>%n items</source>
        <translation>
            <numerusform>%n 个项目</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewTextPage</name>
    <message>
        <source>Showing the first 128 KB.</source>
        <translation>仅显示前 128 KB。</translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewWindow</name>
    <message>
        <source>Open With Default Application</source>
        <translation>用默认应用程序打开</translation>
    </message>
</context>
<context>
    <name>vandrel::PublicDomainDialog</name>
    <message>
        <source>Public Domain</source>
        <translation>公共域名</translation>
    </message>
    <message>
        <source>The custom domain or %1 URL that serves “%2”. Copied links use it and never expire. Leave empty to use signed links.</source>
        <translation>提供“%2”的自定义域名或 %1 网址。复制的链接会使用它且永不过期。留空则使用签名链接。</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>vandrel::SettingsWindow</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>General</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation>传输</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
</context>
<context>
    <name>vandrel::Sidebar</name>
    <message>
        <source>Accounts and buckets</source>
        <translation>账户和存储桶</translation>
    </message>
    <message>
        <source>Add Account</source>
        <translation>添加账户</translation>
    </message>
    <message>
        <source>Create Bucket…</source>
        <translation>创建存储桶…</translation>
    </message>
    <message>
        <source>Add Bucket by Name…</source>
        <translation>按名称添加存储桶…</translation>
    </message>
    <message>
        <source>Reload Buckets</source>
        <translation>重新加载存储桶</translation>
    </message>
    <message>
        <source>Edit Account…</source>
        <translation>编辑账户…</translation>
    </message>
    <message>
        <source>Remove Account</source>
        <translation>移除账户</translation>
    </message>
    <message>
        <source>Remove from Sidebar</source>
        <translation>从侧边栏移除</translation>
    </message>
    <message>
        <source>Public Domain…</source>
        <translation>公共域名…</translation>
    </message>
    <message>
        <source>Delete Bucket…</source>
        <translation>删除存储桶…</translation>
    </message>
    <message>
        <source>Delete bucket “%1”?</source>
        <translation>删除存储桶“%1”？</translation>
    </message>
    <message>
        <source>Only empty buckets can be deleted.</source>
        <translation>只能删除空的存储桶。</translation>
    </message>
    <message>
        <source>Delete Bucket</source>
        <translation>删除存储桶</translation>
    </message>
    <message>
        <source>Remove “%1”?</source>
        <translation>移除“%1”？</translation>
    </message>
    <message>
        <source>Its secret access key is deleted from the keyring. Files in R2 aren&apos;t touched.</source>
        <translation>它的秘密访问密钥将从密钥环中删除。R2 中的文件不受影响。</translation>
    </message>
    <message>
        <source>The keyring is still being read. Try again in a moment.</source>
        <translation>仍在读取密钥环，请稍后重试。</translation>
    </message>
    <message>
        <source>Delete Bucket?</source>
        <translation>删除存储桶？</translation>
    </message>
    <message>
        <source>Remove Account?</source>
        <translation>移除账户？</translation>
    </message>
</context>
<context>
    <name>vandrel::SidebarModel</name>
    <message>
        <source>No buckets</source>
        <translation>没有存储桶</translation>
    </message>
</context>
<context>
    <name>vandrel::TransferCenter</name>
    <message>
        <source>Not downloaded: the name “%1” would place the file outside the download folder.</source>
        <translation>未下载：名称“%1”会使文件落在下载文件夹之外。</translation>
    </message>
    <message>
        <source>Account not found</source>
        <translation>找不到账户</translation>
    </message>
</context>
<context>
    <name>vandrel::TransfersButton</name>
    <message>
        <source>Transfers</source>
        <translation>传输</translation>
    </message>
    <message numerus="yes">
        <source>%n active</source>
        <translation>
            <numerusform>%n 个进行中</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vandrel::TransfersListModel</name>
    <message>
        <source>Space: %1</source>
        <translation>空格键：%1</translation>
    </message>
    <message>
        <source>Delete: %1</source>
        <translation>Delete：%1</translation>
    </message>
</context>
<context>
    <name>vandrel::TransfersPane</name>
    <message>
        <source>After Uploading</source>
        <translation>上传完成后</translation>
    </message>
    <message>
        <source>Copy the link to the clipboard</source>
        <translation>将链接复制到剪贴板</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Markdown</source>
        <translation>Markdown</translation>
    </message>
    <message>
        <source>Link format</source>
        <translation>链接格式</translation>
    </message>
    <message>
        <source>Notify when transfers finish</source>
        <translation>传输结束时通知</translation>
    </message>
    <message>
        <source>Remove finished transfers from the list</source>
        <translation>从列表中移除已结束的传输</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Ask each time</source>
        <translation>每次询问</translation>
    </message>
    <message>
        <source>Downloads folder</source>
        <translation>“下载”文件夹</translation>
    </message>
    <message>
        <source>Save to</source>
        <translation>保存到</translation>
    </message>
    <message>
        <source>Show in the file manager when finished</source>
        <translation>完成后在文件管理器中显示</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>性能</translation>
    </message>
    <message>
        <source>Files at a time:</source>
        <translation>同时传输的文件数：</translation>
    </message>
    <message>
        <source>Parts per file at a time:</source>
        <translation>每个文件同时传输的分段数：</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>Part size</source>
        <translation>分段大小</translation>
    </message>
    <message>
        <source>Files larger than two parts upload in parts. Smaller parts recover faster from errors; larger parts make fewer requests.</source>
        <translation>大于两个分段的文件会分段上传。分段越小，出错后恢复越快；分段越大，请求越少。</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>Limit upload speed</source>
        <translation>限制上传速度</translation>
    </message>
    <message>
        <source> MB/s</source>
        <translation> MB/s</translation>
    </message>
    <message>
        <source>Limit download speed</source>
        <translation>限制下载速度</translation>
    </message>
    <message>
        <source>Shared by all transfers in flight; a change applies at once.</source>
        <translation>由所有进行中的传输共享；更改立即生效。</translation>
    </message>
</context>
<context>
    <name>vandrel::TransfersView</name>
    <message>
        <source>Clear Finished</source>
        <translation>清除已结束</translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation>传输</translation>
    </message>
    <message>
        <source>No Transfers</source>
        <translation>没有传输</translation>
    </message>
    <message>
        <source>Drop files on a bucket to upload them.</source>
        <translation>将文件拖放到存储桶上即可上传。</translation>
    </message>
    <message>
        <source>Resume All</source>
        <translation>全部继续</translation>
    </message>
</context>
<context>
    <name>vandrel::Updater</name>
    <message>
        <source>The update feed&apos;s address must start with https://.</source>
        <translation>更新源地址必须以 https:// 开头。</translation>
    </message>
    <message>
        <source>The update feed answered with HTTP status %1.</source>
        <translation>更新源返回了 HTTP 状态 %1。</translation>
    </message>
    <message>
        <source>The update feed could not be read: it is not a valid feed document.</source>
        <translation>无法读取更新源：它不是有效的更新源文档。</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>软件更新</translation>
    </message>
    <message>
        <source>You&apos;re up to date.</source>
        <translation>已是最新版本。</translation>
    </message>
    <message>
        <source>Vandrel %1 is the newest version available.</source>
        <translation>Vandrel %1 是目前的最新版本。</translation>
    </message>
    <message>
        <source>Version %1 is available.</source>
        <translation>版本 %1 已可用。</translation>
    </message>
    <message>
        <source>You have version %1.</source>
        <translation>你当前的版本是 %1。</translation>
    </message>
    <message>
        <source>Open Download Page</source>
        <translation>打开下载页面</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>稍后</translation>
    </message>
    <message>
        <source>Vandrel couldn&apos;t check for updates.</source>
        <translation>Vandrel 无法检查更新。</translation>
    </message>
    <message>
        <source>This build of Vandrel doesn&apos;t check for updates.</source>
        <translation>此版本的 Vandrel 不检查更新。</translation>
    </message>
    <message>
        <source>It was built without an update feed. Updates come from where you got Vandrel, such as your distribution&apos;s packages.</source>
        <translation>此版本构建时未配置更新源。更新来自你获取 Vandrel 的渠道，例如发行版的软件包。</translation>
    </message>
</context>
<context>
    <name>vandrel::VandrelApp</name>
    <message>
        <source>Quit Vandrel?</source>
        <translation>退出 Vandrel？</translation>
    </message>
    <message numerus="yes">
        <source>%n transfers are still running. Quitting stops them.</source>
        <translation>
            <numerusform>仍有 %n 个传输在进行。退出会停止它们。</numerusform>
        </translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
</context>
</TS>
